// The runner with a stand-in converter script named Report.exe that sleeps and
// writes a file: the order of tasks, the progress panel, the disabled window,
// and the rules for telling when the converter has gone.
#include "Platform/CommandLine.h"
#include "Platform/Guard.h"
#include "Platform/ProcessList.h"
#include "Runner.h"
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "UnitBasic.h"
#include "UnitBasicLib.h"
#include "UnitMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Report.exe SECONDS LOG NAME, or Report.exe until LOG NAME RELEASE: the
// second form runs until the file RELEASE exists. Report.exe deaf LOG NAME
// hangs, deaf to SIGTERM; should no one kill it, it ends after two minutes,
// so that it holds up no later test.
const char* StandIn = "#!/bin/sh\n"
                      "echo \"start $3\" >> \"$2\"\n"
                      "if [ \"$1\" = deaf ]; then\n"
                      "  trap '' TERM\n"
                      "  for _ in $(seq 1200); do sleep 0.1; done\n"
                      "elif [ \"$1\" = until ]; then\n"
                      "  while [ ! -e \"$4\" ]; do sleep 0.02; done\n"
                      "else\n"
                      "  sleep \"$1\"\n"
                      "fi\n"
                      "echo \"end $3\" >> \"$2\"\n";

void WriteScript(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(StandIn);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList ReadLines(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Calls back each time the progress panel is shown.
class PanelWatcher : public QObject {
public:
    explicit PanelWatcher(std::function<void()> onShow) : m_onShow(std::move(onShow)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            m_onShow();
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// A made-up process folder entry: <root>/<name>/comm and stat.
void AddProcess(const QString& root, const QString& name, const QByteArray& comm, const QByteArray& stat) {
    QVERIFY(QDir().mkpath(root + u'/' + name));
    WriteAll(root + u'/' + name + "/comm", comm);
    if (!stat.isNull())
        WriteAll(root + u'/' + name + "/stat", stat);
}

} // namespace

class TestRunner : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    TFormMain* form = nullptr;
    std::unique_ptr<StandInDialogs> dialogs;
    QString log() const { return dir.filePath("task log.txt"); }
    QString task(double seconds, const QString& name) const {
        return ConverterPath() + " " + QString::number(seconds) + " " + QuotePath(log()) + " " + name;
    }

private slots:
    void initTestCase() {
        // A program folder with a blank in its name: the converter path is not quoted.
        QDir().mkpath(dir.filePath("my program"));
        AppPath = dir.filePath("my program") + PathDelim;
        WriteScript(ConverterPath());
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
    }
    void init() {
        QFile::remove(log());
        dialogs = std::make_unique<StandInDialogs>();
        form = new TFormMain;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        delete form;
        dialogs.reset();
    }

    void standInIsSeenByName() {
        const QString release = dir.filePath("release seen");
        QProcess p;
        p.start(ConverterPath(), {"until", log(), "seen", release});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(FindProcessesByName("report.EXE").contains(p.processId()), Patience);
        QVERIFY(MyGetProcessID(ConverterName) != 0);
        WriteAll(release, {});
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(-1));
        QVERIFY(!FindProcessesByName(ConverterName).contains(p.processId()));
    }

    // The rules of the process walk, over a made-up process folder.
    void processFolderRules_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<bool>("ownUser");
        QTest::addColumn<bool>("found");
        QTest::newRow("running") << "41" << QByteArray("Report.exe\n") << QByteArray("41 (Report.exe) S 1 2")
                                 << true << true;
        QTest::newRow("name in another case")
            << "42" << QByteArray("rEPORT.EXE\n") << QByteArray("42 (rEPORT.EXE) R 1 2") << true << true;
        QTest::newRow("another name")
            << "43" << QByteArray("Report.exe2\n") << QByteArray("43 (Report.exe2) S 1 2") << true << false;
        QTest::newRow("zombie") << "44" << QByteArray("Report.exe\n") << QByteArray("44 (Report.exe) Z 1 2")
                                << true << false;
        QTest::newRow("dead") << "45" << QByteArray("Report.exe\n") << QByteArray("45 (Report.exe) X 1 2")
                              << true << false;
        QTest::newRow("another user's")
            << "46" << QByteArray("Report.exe\n") << QByteArray("46 (Report.exe) S 1 2") << false << false;
        QTest::newRow("gone before its state was read")
            << "47" << QByteArray("Report.exe\n") << QByteArray() << true << false;
        QTest::newRow("not a process")
            << "self" << QByteArray("Report.exe\n") << QByteArray("1 (Report.exe) S 1 2") << true << false;
    }
    void processFolderRules() {
        QFETCH(QString, folder);
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, stat);
        QFETCH(bool, ownUser);
        QFETCH(bool, found);
        QTemporaryDir proc;
        AddProcess(proc.path(), "7", "sleep\n", "7 (sleep) S 1 2");
        AddProcess(proc.path(), folder, comm, stat);
        const uid_t owner = ownUser ? ::getuid() : ::getuid() + 1;
        const QList<qint64> ids = FindProcessesByName(ConverterName, proc.path(), owner);
        QCOMPARE(ids, found ? QList<qint64>{folder.toLongLong()} : QList<qint64>{});
        QCOMPARE(FindProcessByName(ConverterName, proc.path(), owner), found ? folder.toLongLong() : 0);
    }

    void runsTasksInOrderBehindTheProgressPanel() {
        form->ConvertTaskList = {task(0.7, "one"), task(0.2, "two"), task(0.9, "three")};
        QList<QPair<int, int>> progress;
        QList<bool> enabled;
        QList<QPoint> panelAt;
        PanelWatcher watcher([&] {
            progress << QPair<int, int>{form->pb1->value(), form->pb1->maximum()};
            enabled << form->isEnabled();
            panelAt << form->centralWidget()->mapFromGlobal(form->PanelProgress->pos());
        });
        form->PanelProgress->installEventFilter(&watcher);
        QElapsedTimer timer;
        timer.start();
        form->ConvertProc();
        const qint64 elapsed = timer.elapsed();

        QCOMPARE(ReadLines(log()),
                 QStringList({"start one", "end one", "start two", "end two", "start three", "end three"}));
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(enabled, (QList<bool>{false, false, false}));
        // The panel itself takes input, for its Cancel button.
        QVERIFY(form->PanelProgress->isEnabled());
        const QPoint centre((form->frameGeometry().width() - 430) / 2,
                            (form->frameGeometry().height() - 71) / 2);
        QCOMPARE(panelAt.first(), centre);
        QCOMPARE(form->lbl3->text(), QStringLiteral("Converting...."));
        QVERIFY(form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        QCOMPARE(form->ConvertTaskIndex, 3);
        // Each task takes at least 500 ms; its end is noticed within about 100 ms.
        QVERIFY2(elapsed >= 700 + 500 + 900, qPrintable(QString::number(elapsed)));
    }

    void emptyListChangesNothing() {
        form->setEnabled(false);
        form->ConvertTaskList.clear();
        form->pb1->setMaximum(7);
        form->ConvertProc();
        QVERIFY(!form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        QCOMPARE(form->pb1->maximum(), 7);
        form->setEnabled(true);
    }

    void singleTaskFillsTheBar() {
        form->ConvertTaskList = {task(0.1, "only")};
        form->ConvertProc();
        QCOMPARE(form->pb1->maximum(), 1);
        QCOMPARE(form->pb1->value(), 1);
    }

    void anotherConverterProlongsTheWait() {
        // A second process whose name differs only in case, let go while the
        // runner waits.
        const QString other = dir.filePath("REPORT.EXE");
        const QString otherLog = dir.filePath("other.txt");
        const QString release = dir.filePath("release other");
        WriteScript(other);
        QProcess p;
        p.start(other, {"until", otherLog, "other", release});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(otherLog).contains("start other"), Patience);
        QTimer::singleShot(1000, [&] { WriteAll(release, {}); });
        RunAndWait(task(0.1, "quick"));
        QVERIFY(ReadLines(log()).contains("end quick"));
        QVERIFY(ReadLines(otherLog).contains("end other"));
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(-1));
    }

    void cancelEndsAConverterThatHangs_data() {
        QTest::addColumn<bool>("atOnce");
        // Pressed before the runner has even seen the converter's process.
        QTest::newRow("at once") << true;
        QTest::newRow("once it runs") << false;
    }
    void cancelEndsAConverterThatHangs() {
        // A converter that ignores SIGTERM.
        QFETCH(bool, atOnce);
        form->ConvertTaskList = {ConverterPath() + " deaf " + QuotePath(log()) + " deaf", task(0.1, "after")};
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if ((atOnce || ReadLines(log()).contains("start deaf")) && form->btnCancel->isEnabled()) {
                form->btnCancel->click();
                poll.stop();
            }
        });
        poll.start(50);
        form->ConvertProc();
        QVERIFY(form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        // It was killed, and the task after it did not run.
        QCOMPARE(ReadLines(log()), QStringList{"start deaf"});
        QCOMPARE(MyGetProcessID(ConverterName), 0);
    }

    void converterThatNeverAppearedCountsAsDone() {
        QElapsedTimer timer;
        timer.start();
        RunAndWait(dir.filePath("no such program") + " -y");
        QVERIFY(timer.elapsed() >= 500);
    }

    void exitedButUnreapedConverterDoesNotCount() {
        const QByteArray program = ConverterPath().toLocal8Bit();
        const QByteArray logPath = log().toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(program.constData(), program.constData(), "0", logPath.constData(), "zombie", nullptr);
            ::_exit(127);
        }
        QVERIFY(child > 0);
        // Left unreaped: once it has exited it is a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(log()).contains("end zombie"), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
                return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
            }(),
            Patience);
        QVERIFY(!FindProcessesByName(ConverterName).contains(child));
        QCOMPARE(::waitpid(child, nullptr, 0), child);
    }

    void lineStartsTheConverterPathWhole() {
        const SplitCommand cmd = SplitCommandLine(task(0, "x"), ConverterPath());
        QCOMPARE(cmd.program, ConverterPath());
        QCOMPARE(cmd.arguments, QStringList({"0", log(), "x"}));
    }
};

QUORVANE_TEST_MAIN(TestRunner, TApplication)
#include "tst_runner.moc"
