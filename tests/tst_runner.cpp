// The window's runner with a stand-in converter script named Report.exe that
// sleeps and writes a file: the order of tasks, the progress panel, the
// disabled window, and Cancel.
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/Platform/CommandLine.h"
#include "core/Runner.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "gui/Platform/Guard.h"
#include "gui/UnitMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TestRunner : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    TFormMain* form = nullptr;
    std::unique_ptr<StandInDialogs> dialogs;
    QString log() const { return dir.filePath("task log.txt"); }
    // Builds a line such as: converter path, 0.7, quoted log path, one. The log's name has a blank
    // in it, so it needs the quotes; the converter path goes in bare.
    QString task(double seconds, const QString& name) const {
        return ConverterPath() + " " + QString::number(seconds) + " " + QuotePath(log()) + " " + name;
    }

private slots:
    void initTestCase() {
        // A program folder with a blank in its name: the converter path is not quoted.
        QDir().mkpath(dir.filePath("my program"));
        AppPath = dir.filePath("my program") + PathDelim;
        WriteStandInConverter(ConverterPath());
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
    }
    void init() {
        // The log lies in the folder the tests share, so lines left by the test before would spoil
        // the exact comparisons.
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

    void runsTasksInOrderBehindTheProgressPanel() {
        form->ConvertTaskList = {task(0.7, "one"), task(0.2, "two"), task(0.9, "three")};
        QList<QPair<int, int>> progress;
        QList<bool> enabled;
        QList<QPoint> panelAt;
        QList<QSize> panelSize;
        PanelWatcher watcher([&] {
            progress << QPair<int, int>{form->pb1->value(), form->pb1->maximum()};
            enabled << form->isEnabled();
            panelAt << form->centralWidget()->mapFromGlobal(form->PanelProgress->pos());
            panelSize << form->PanelProgress->size();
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
        // At its design size, and centred by it, from the first panel on.
        QCOMPARE(panelSize, (QList<QSize>{{430, 71}, {430, 71}, {430, 71}}));
        QCOMPARE(panelAt.first(), centre);
        QCOMPARE(form->lbl3->text(), QStringLiteral("Converting...."));
        QVERIFY(form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        QCOMPARE(form->ConvertTaskIndex, 3);
        // Each task takes at least 500 ms; its end is noticed within about 100 ms.
        QVERIFY2(elapsed >= 700 + 500 + 900, qPrintable(QString::number(elapsed)));
    }

    // The panel names the file a task writes as it is, quotes and all.
    void panelNamesTheOutputAsItIs() {
        const QString output = dir.filePath("Tom's \"best\" clip.gif");
        form->ConvertTaskList = {task(0.1, "quoted") + " " + QuotePath(output)};
        QStringList shown;
        PanelWatcher watcher([&] { shown << form->lblTask->text(); });
        form->PanelProgress->installEventFilter(&watcher);
        form->ConvertProc({{output}, true});
        QCOMPARE(shown, QStringList{"1 of 1: Tom's \"best\" clip.gif"});
        QCOMPARE(ReadAll(output), QByteArray("made"));
    }

    void emptyListChangesNothing() {
        // Disabled on purpose, with a maximum of 7 that no run here would set: had the empty list
        // gone through the usual start and finish, the window would be enabled again or the
        // maximum changed.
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
            // A click on a disabled button does nothing, and the timer stops after its one click,
            // so it has to wait for the button or the run would never be cancelled.
            if ((atOnce || ReadLines(log()).contains("start deaf")) && form->btnCancel->isEnabled()) {
                form->btnCancel->click();
                poll.stop();
            }
        });
        // Has to start before ConvertProc, which does not return while the converter hangs; the
        // timer fires from the events handled during that wait.
        poll.start(50);
        form->ConvertProc();
        QVERIFY(form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        // It was killed, and the task after it did not run.
        QCOMPARE(ReadLines(log()), QStringList{"start deaf"});
        QCOMPARE(OwnChildren(), QString());
    }

    void converterThatNeverAppearedCountsAsDone() {
        QElapsedTimer timer;
        timer.start();
        // With no process to wait for, the call must still return, and not before the 500 ms that
        // a short task takes as well.
        form->RunAndWait(dir.filePath("no such program") + " -y");
        QVERIFY(timer.elapsed() >= 500);
    }

    void lineStartsTheConverterPathWhole() {
        // The program folder has a blank in its name, so cutting the line at the first blank would
        // end the program at "my". Passing the converter path lets it be taken whole, and the log
        // path comes back without its quotes.
        const SplitCommand cmd = SplitCommandLine(task(0, "x"), ConverterPath());
        QCOMPARE(cmd.program, ConverterPath());
        QCOMPARE(cmd.arguments, QStringList({"0", log(), "x"}));
    }
};

QUORVANE_TEST_MAIN(TestRunner, TApplication)
#include "tst_runner.moc"
