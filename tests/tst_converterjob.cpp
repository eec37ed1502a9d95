// The converter job without a window, over a stand-in converter script: which
// tasks run, the verdict and its reasons, stopping, progress, and that the
// job waits for its own converter alone.
#include "TestSupport.h"
#include "core/ConverterJob.h"
#include "core/UnitBasicLib.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ConverterJob::Verdict)

class TestConverterJob : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString converter() const { return dir.filePath("my program/Report.exe"); }
    QString log() const { return dir.filePath("task log.txt"); }
    QString work() const { return dir.filePath("work"); }
    QString result(const QString& name) const { return dir.filePath("out/" + name); }
    // A task of the stand-in that is to make a result: "make" it, "fail",
    // end well but leave it unmade ("idle"), or another of its modes.
    ConverterTask task(const QString& mode, const QString& name, const QString& made = {}) const {
        const QString what = mode == "make" || mode == "idle" ? "0.05" : mode;
        QString line = converter() + " " + what + " " + QuotePath(log()) + " " + name;
        if (!made.isEmpty() && mode != "idle")
            line += " " + QuotePath(made);
        return {line, made, !made.isEmpty()};
    }

private slots:
    void initTestCase() {
        // A program folder with a blank in its name: the line's program is
        // the converter's whole path.
        QVERIFY(QDir().mkpath(dir.filePath("my program")));
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        WriteStandInConverter(converter());
    }
    void init() {
        QFile::remove(log());
        for (const QString& name : QDir(dir.filePath("out")).entryList(QDir::Files))
            QFile::remove(dir.filePath("out/" + name));
    }

    // What runs, the verdict and what the user is told.
    void verdicts_data() {
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<bool>("stopAtFailure");
        QTest::addColumn<ConverterJob::Verdict>("verdict");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("told");
        QTest::newRow("both made") << QStringList{"make", "make"} << false << ConverterJob::Verdict::Made
                                   << QStringList{"one", "two"} << QStringList{} << QString();
        QTest::newRow("the first fails, the second runs")
            << QStringList{"fail", "make"} << false << ConverterJob::Verdict::Failed
            << QStringList{"one", "two"} << QStringList{"one.gif"}
            << "The converter could not make:\n%out/one.gif\n\none.gif:\nreading the input\n%out/one.gif was "
               "not made: the input is broken";
        QTest::newRow("a failure ends the tasks that build on it")
            << QStringList{"fail", "make"} << true << ConverterJob::Verdict::Failed << QStringList{"one"}
            << QStringList{"one.gif", "two.gif"}
            << "The converter could not make:\n%out/one.gif\n%out/two.gif\n\none.gif:\nreading the "
               "input\n%out/one.gif was not made: the input is broken";
        QTest::newRow("a converter that ends well but makes nothing")
            << QStringList{"idle"} << false << ConverterJob::Verdict::Failed << QStringList{"one"}
            << QStringList{"one.gif"} << "The converter could not make:\n%out/one.gif";
        QTest::newRow("no converter") << QStringList{"missing"} << false << ConverterJob::Verdict::Failed
                                      << QStringList{} << QStringList{"one.gif"}
                                      << "The converter could not make:\n%out/one.gif\n\none.gif:\n%nowhere/"
                                         "Report.exe could not be started: execve: No such file or directory";
    }
    void verdicts() {
        QFETCH(QStringList, modes);
        QFETCH(bool, stopAtFailure);
        QFETCH(ConverterJob::Verdict, verdict);
        QFETCH(QStringList, ran);
        QFETCH(QStringList, missing);
        QFETCH(QString, told);
        const QStringList names = {"one", "two"};
        QList<ConverterTask> tasks;
        QStringList results;
        for (int i = 0; i < modes.size(); ++i) {
            results << result(names[i] + ".gif");
            tasks << task(modes[i], names[i], results.last());
            if (modes[i] == "missing")
                tasks.last().line.replace(converter(), dir.filePath("nowhere/Report.exe"));
        }
        ConverterJob job(converter(), work());
        QSignalSpy started(&job, &ConverterJob::taskStarted);
        QCOMPARE(job.run(tasks, stopAtFailure), verdict);
        QStringList expectedLog;
        for (const QString& name : ran)
            expectedLog << "start " + name << "end " + name;
        QCOMPARE(ReadLines(log()), expectedLog);
        QStringList missingPaths;
        for (const QString& name : missing)
            missingPaths << result(name);
        QCOMPARE(job.missing(), missingPaths);
        for (const QString& path : results)
            QCOMPARE(job.made().contains(path), !missingPaths.contains(path));
        told.replace("%out", dir.filePath("out")).replace("%nowhere", dir.filePath("nowhere"));
        QCOMPARE(job.failureMessage(), told);
        // Every task is announced with its own result, as data.
        QCOMPARE(started.size(),
                 stopAtFailure && verdict != ConverterJob::Verdict::Made ? 1 : int(tasks.size()));
        QCOMPARE(started.first().at(2).toString(), results.first());
        QCOMPARE(OwnChildren(), QString());
    }

    // A result whose name holds quotes, blanks and an apostrophe is reported
    // as it is: the job never reads it back out of the command line.
    void resultIsAnnouncedAsItIs() {
        const QString made = result("Tom's \"best\" clip.gif");
        ConverterJob job(converter(), work());
        QSignalSpy started(&job, &ConverterJob::taskStarted);
        QCOMPARE(job.run({task("make", "quoted", made)}), ConverterJob::Verdict::Made);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().at(2).toString(), made);
        QCOMPARE(ReadAll(made), QByteArray("made"));
    }

    // A file that stands where a result goes counts only when the task made it anew.
    void earlierFileIsNoResult() {
        const QString earlier = result("earlier.gif");
        WriteAll(earlier, "from an earlier job");
        ConverterJob job(converter(), work());
        QCOMPARE(job.run({task("idle", "idle", earlier)}), ConverterJob::Verdict::Failed);
        QCOMPARE(job.missing(), QStringList{earlier});
    }

    // Another converter of the same name (a second window's) does not hold
    // the job: it ends when its own converter has.
    void anotherConverterDoesNotHoldTheJob() {
        const QString release = dir.filePath("release other");
        const QString otherLog = dir.filePath("other log.txt");
        QProcess other;
        other.start(converter(), {"until", otherLog, "other", release});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(otherLog).contains("start other"), Patience);
        ConverterJob job(converter(), work());
        QCOMPARE(job.run({task("make", "quick", result("quick.gif"))}), ConverterJob::Verdict::Made);
        QCOMPARE(ReadLines(log()), QStringList({"start quick", "end quick"}));
        QCOMPARE(ReadLines(otherLog), QStringList{"start other"});
        WriteAll(release, {});
        QVERIFY(other.waitForFinished(-1));
    }

    // The first look comes 500 ms after a start; the end of a longer task is
    // waited for.
    void waitsForTheConverterToEnd() {
        ConverterJob job(converter(), work());
        QElapsedTimer clock;
        clock.start();
        job.run({task("0.1", "short"), task("0.8", "long")});
        QVERIFY2(clock.elapsed() >= 500 + 800, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ReadLines(log()), QStringList({"start short", "end short", "start long", "end long"}));
    }

    // Stopped, a converter that ignores TERM is killed, and no later task starts.
    void stopEndsAConverterThatHangs_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("as the task starts") << true;
        QTest::newRow("once it runs") << false;
    }
    void stopEndsAConverterThatHangs() {
        QFETCH(bool, atOnce);
        ConverterJob job(converter(), work());
        job.setStopGrace(300); // the window's three seconds are no part of the rule
        if (atOnce)
            connect(&job, &ConverterJob::taskStarted, &job,
                    [&] { QTimer::singleShot(0, &job, &ConverterJob::stop); });
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (ReadLines(log()).contains("start deaf")) {
                job.stop();
                poll.stop();
            }
        });
        if (!atOnce)
            poll.start(20);
        const QString after = result("after.gif");
        QCOMPARE(job.run({task("deaf", "deaf", result("deaf.gif")), task("make", "after", after)}),
                 ConverterJob::Verdict::Stopped);
        QVERIFY(job.stopAsked());
        // Stopped as it starts, the converter may not even have begun.
        const QStringList ran = ReadLines(log());
        QVERIFY2(ran == QStringList{"start deaf"} || (atOnce && ran.isEmpty()), qPrintable(ran.join(u'|')));
        QVERIFY(!QFileInfo::exists(after));
        QCOMPARE(job.failureMessage(),
                 "The conversion was cancelled. Not made:\n" + result("deaf.gif") + "\n" + after);
        QCOMPARE(OwnChildren(), QString());
    }

    // How far the task is, as the converter says, and the time it has left.
    void reportsProgressAndTimeLeft() {
        const QString release = dir.filePath("release half");
        QFile::remove(release);
        ConverterJob job(converter(), work());
        QList<double> percents, left;
        connect(&job, &ConverterJob::progressed, [&](double percent, double secondsLeft) {
            percents << percent;
            left << secondsLeft;
            WriteAll(release, {});
        });
        job.run({{converter() + " half " + QuotePath(log()) + " half " + QuotePath(release), {}}});
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.first(), 50.0);
        // Half done after at least the 500 ms before the first look: as long again to go.
        QVERIFY2(left.first() >= 0.5, qPrintable(QString::number(left.first())));
    }

    // A run asked for while one runs (from an event handled during the
    // wait) is refused; the first goes on.
    void secondRunWhileRunningIsRefused() {
        ConverterJob job(converter(), work());
        ConverterJob::Verdict second = ConverterJob::Verdict::Made;
        connect(&job, &ConverterJob::taskStarted, &job, [&](int index) {
            if (index == 0)
                QTimer::singleShot(0, &job, [&] { second = job.run({task("make", "inner")}); });
        });
        QCOMPARE(job.run({task("make", "outer", result("outer.gif"))}), ConverterJob::Verdict::Made);
        QCOMPARE(second, ConverterJob::Verdict::Failed);
        QCOMPARE(ReadLines(log()), QStringList({"start outer", "end outer"}));
    }
};

QUORVANE_TEST_MAIN(TestConverterJob, QCoreApplication)
#include "tst_converterjob.moc"
