// The runner with a stand-in converter script named Report.exe that sleeps and
// writes a file: the order of tasks, the progress panel, the disabled window,
// and the rules for telling when the converter has gone.
#include "Platform/CommandLine.h"
#include "Platform/Guard.h"
#include "Platform/ProcessList.h"
#include "Runner.h"
#include "TestSupport.h"
#include "UnitBasic.h"
#include "UnitBasicLib.h"
#include "UnitMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* StandIn = "#!/bin/sh\n"
                      "# stand-in converter: Report.exe SECONDS LOG NAME\n"
                      "echo \"start $3\" >> \"$2\"\n"
                      "sleep \"$1\"\n"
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

} // namespace

class TestRunner : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    TFormMain* form = nullptr;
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
        form = new TFormMain;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() { delete form; }

    void standInIsSeenByName() {
        QProcess p;
        p.start(ConverterPath(), {"1", log(), "seen"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY(MyGetProcessID("report.EXE") == p.processId());
        p.waitForFinished();
        QCOMPARE(MyGetProcessID(ConverterName), 0);
    }

    void runsTasksInOrderBehindTheProgressPanel() {
        form->ConvertTaskList = {task(0.7, "one"), task(0.2, "two"), task(0.9, "three")};
        QList<QPair<int, int>> progress;
        QList<bool> enabled;
        QList<QPoint> panelAt;
        PanelWatcher watcher([&] {
            progress << QPair<int, int>{form->pb1->value(), form->pb1->maximum()};
            enabled << form->isEnabled();
            panelAt << form->PanelProgress->pos();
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
        const QPoint centre((form->frameGeometry().width() - 430) / 2,
                            (form->frameGeometry().height() - 71) / 2);
        QCOMPARE(panelAt.first(), centre);
        QCOMPARE(form->lbl3->text(), QStringLiteral("Converting...."));
        QVERIFY(form->isEnabled());
        QVERIFY(!form->PanelProgress->isVisible());
        QCOMPARE(form->ConvertTaskIndex, 3);
        // Each task takes at least 500 ms; its end is noticed within about 100 ms.
        QVERIFY2(elapsed >= 700 + 500 + 900, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 700 + 500 + 900 + 3 * 350, qPrintable(QString::number(elapsed)));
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
        // A second process whose name differs only in case.
        const QString other = dir.filePath("REPORT.EXE");
        WriteScript(other);
        QProcess p;
        p.start(other, {"1.5", dir.filePath("other.txt"), "other"});
        QVERIFY(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        RunAndWait(task(0.1, "quick"));
        QVERIFY2(timer.elapsed() >= 1300, qPrintable(QString::number(timer.elapsed())));
        p.waitForFinished();
    }

    void converterThatNeverAppearedCountsAsDone() {
        QElapsedTimer timer;
        timer.start();
        RunAndWait(dir.filePath("no such program") + " -y");
        QVERIFY(timer.elapsed() >= 500);
        QVERIFY(timer.elapsed() < 1500);
    }

    void exitedButUnreapedConverterDoesNotCount() {
        const QByteArray program = ConverterPath().toLocal8Bit();
        const QByteArray logPath = log().toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(program.constData(), program.constData(), "0", logPath.constData(), "zombie", nullptr);
            ::_exit(127);
        }
        // Left unreaped: once it has exited it is a zombie.
        QTRY_VERIFY(ReadLines(log()).contains("end zombie"));
        QTRY_VERIFY([&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            stat.open(QIODevice::ReadOnly);
            return stat.readAll().contains(") Z ");
        }());
        QCOMPARE(FindProcessByName(ConverterName), 0);
        ::waitpid(child, nullptr, 0);
    }

    void lineStartsTheConverterPathWhole() {
        const SplitCommand cmd = SplitCommandLine(task(0, "x"), ConverterPath());
        QCOMPARE(cmd.program, ConverterPath());
        QCOMPARE(cmd.arguments, QStringList({"0", log(), "x"}));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    FakeDialogs dialogs;
    TestRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_runner.moc"
