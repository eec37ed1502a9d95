// The program on the desktop's session bus: the file manager shows a job's new
// files selected, and a job that ends while the window is not in front is told
// in a notification. The services are stand-ins on a private bus.
#include "StandInDesktop.h"
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/UnitBasic.h"
#include "gui/Platform/Guard.h"
#include "gui/Platform/OneProgram.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace {
// Set in main() before the tests run and pointing at an object that lives in main() itself, so the
// test methods use it without a null check and nothing here deletes it.
StandInDesktop* Desktop = nullptr;

// The user turns to another window whenever the program's window comes to the front.
class TurnAway : public QObject {
public:
    explicit TurnAway(QWidget* to) : m_to(to) {}
    // Returning false lets the activation go on to the watched widget as usual; the filter only
    // adds the turn to the other window.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            m_to->activateWindow();
        return false;
    }

private:
    // Not owned: the window must outlive the filter's use.
    QWidget* m_to;
};

// An address that is malformed or not a file's stays in the list as a marked text instead of
// dropping out, so the lengths still match and a failed comparison prints the culprit.
QStringList PathsOf(const QStringList& uris) {
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        paths << (url.isLocalFile() ? url.toLocalFile() : QStringLiteral("not a file address: ") + uri);
    }
    return paths;
}
} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip, otherClip, words;
    StandInDialogs* dialogs = nullptr;
    ProgramWindows* windows = nullptr;
    // Points into windows and goes with it; init() sets it anew for each row.
    TFormMain* form = nullptr;
    // A window of another program, as far as the main window can tell.
    QWidget* elsewhere = nullptr;

    // The list owns the items. Every row claims 160x120, even the one for the text file, so that a
    // bad source gets as far as the converter.
    void addRows(const QStringList& sources) {
        for (const QString& source : sources)
            new QTreeWidgetItem(form->lvMain, QStringList{"0", source, "160", "120"});
    }
    void bringToFront(QWidget* window) {
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), Patience);
    }

private slots:
    void initTestCase() {
        AppPath = BinDir();
        SoftwareName = QStringLiteral("Quorvane");
        SoftwareVersion = QStringLiteral("0.1");
        QDir().mkpath(dir.filePath("videos/ünïcode"));
        // Names a file address must carry whole: blanks, quotes, "#", "%", markup.
        clip = dir.filePath("videos/Tom's \"<b>best\" #1 & 100%.mp4");
        otherClip = dir.filePath("videos/ünïcode/zweite Datei.mp4");
        // Named like a movie but holding plain text, which makes it the source whose conversion
        // fails.
        words = dir.filePath("videos/notes.mov");
        QVERIFY(MakeClip(clip, 1));
        QVERIFY(MakeClip(otherClip, 1));
        WriteAll(words, "no video here");
    }

    void init() {
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
        // Emptied before the windows are made, so that nothing an earlier row left there can reach
        // them.
        QDir(dir.filePath("appdata")).removeRecursively();
        QDir().mkpath(dir.filePath("appdata"));
        Desktop->shownItems.clear();
        Desktop->notifications.clear();
        Desktop->capabilityQueries = 0;
        QVERIFY(Desktop->offerFileManager(true));
        QVERIFY(Desktop->offerNotifications(true));
        dialogs = new StandInDialogs;
        windows = new ProgramWindows;
        form = &windows->main();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        elsewhere = new QWidget;
        elsewhere->resize(200, 100);
        elsewhere->show();
        QVERIFY(QTest::qWaitForWindowExposed(elsewhere));
        // Last, because showing the other window may have taken the front, and the row "in front:
        // nothing" depends on the main window having it.
        bringToFront(form);
    }
    void cleanup() {
        delete elsewhere;
        delete windows;
        delete dialogs;
        Desktop->offerFileManager(false);
        Desktop->offerNotifications(false);
    }

    // A second start of the program with files (Open With) hands them to
    // the window already open, which comes to the front and opens them; the
    // second program ends without a window of its own.
    void secondProgramHandsItsFilesOver() {
        static const bool served =
            OneProgram::Serve([this](const QStringList& files) { form->OpenHandedFiles(files); });
        QVERIFY(served);
        bringToFront(elsewhere);
        QProcess second;
        second.start(BinDir() + "quorvane", {clip, otherClip});
        QVERIFY(second.waitForStarted());
        // The second program waits for the first's answer, which the test's
        // own event loop gives.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, Patience);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, qPrintable(second.readAllStandardError()));
        QTRY_COMPARE_WITH_TIMEOUT(form->lvMain->topLevelItemCount(), 2, Patience);
        QCOMPARE(form->lvMain->topLevelItem(0)->text(1), clip);
        QCOMPARE(form->lvMain->topLevelItem(1)->text(1), otherClip);
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow(), Patience);
    }

    void showsTheNewFilesSelected_data() {
        QTest::addColumn<bool>("join");
        QTest::addColumn<QStringList>("made");
        QTest::newRow("GIFs") << false << QStringList{"Tom's \"<b>best\" #1 & 100%.gif", "zweite Datei.gif"};
        QTest::newRow("joined") << true << QStringList{"output.mov"};
    }
    void showsTheNewFilesSelected() {
        QFETCH(bool, join);
        QFETCH(QStringList, made);
        addRows({clip, otherClip});
        (join ? form->btnConvertVideoToOne : form->btnConvertGIF)->click();
        QTRY_COMPARE_WITH_TIMEOUT(Desktop->shownItems.size(), 1, Patience);
        QStringList expected;
        for (const QString& name : made)
            expected << OutputPath + u'/' + name;
        // Compares the order as well: the files must be listed as their sources stand in the list,
        // in a single request.
        QCOMPARE(PathsOf(Desktop->shownItems[0]), expected);
        // A missing file has size 0 too, so this checks both that the file exists and that it is
        // not empty.
        for (const QString& path : expected)
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        QCOMPARE(dialogs->opened, QStringList());
        QCOMPARE(dialogs->messages, QStringList());
    }

    // The sources are short words that the test turns into paths: "clip", "other", and anything
    // else means the text file. An empty "shown" means that the folder is opened instead.
    void opensTheFolderWhenNoFileManagerShows_data() {
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no file manager") << false << QStringList{"clip"} << QStringList();
        QTest::newRow("nothing made") << true << QStringList{"words"} << QStringList();
        QTest::newRow("one of two made")
            << true << QStringList{"words", "other"} << QStringList{"zweite Datei.gif"};
        // Its empty "shown" is not read: the test returns from its own branch for this row.
        QTest::newRow("box unchecked") << true << QStringList{"clip"} << QStringList();
    }
    void opensTheFolderWhenNoFileManagerShows() {
        QFETCH(bool, fileManager);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, shown);
        // Tied to the row's name: renaming the row without this line would send it down the
        // ordinary branch.
        const bool unchecked = QString(QTest::currentDataTag()) == "box unchecked";
        QVERIFY(Desktop->offerFileManager(fileManager));
        form->chkShowOutputDirectory->setChecked(!unchecked);
        for (const QString& source : sources)
            addRows({source == "clip" ? clip : source == "other" ? otherClip : words});
        form->btnConvertGIF->click();
        if (unchecked) {
            // The same job with the box checked shows its file: once that
            // answer is in, this one would have been too.
            form->chkShowOutputDirectory->setChecked(true);
            form->CheckOpenOutput();
            QTRY_COMPARE_WITH_TIMEOUT(Desktop->shownItems.size(), 1, Patience);
            QCOMPARE(dialogs->opened, QStringList());
            return;
        }
        if (shown.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(dialogs->opened, QStringList{OutputPath}, Patience);
            QCOMPARE(Desktop->shownItems, QList<QStringList>());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(Desktop->shownItems.size(), 1, Patience);
            // With one of two made, the request names the finished file alone, and the folder is
            // not opened as well.
            QCOMPARE(PathsOf(Desktop->shownItems[0]), QStringList{OutputPath + u'/' + shown[0]});
            QCOMPARE(dialogs->opened, QStringList());
        }
    }

    void tellsTheEndWhenTheWindowIsNotInFront_data() {
        QTest::addColumn<bool>("away");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QString gif = "Tom's \"<b>best\" #1 & 100%.gif";
        QTest::newRow("in front: nothing") << false << "clip" << false << QString() << QString();
        QTest::newRow("away: made") << true << "clip" << false << "Conversion done" << gif;
        // Where the service reads markup the name must arrive escaped: the quotes become &quot;,
        // <b> becomes &lt;b&gt; and & becomes &amp;, while the apostrophe stays. The row above
        // expects the same name untouched.
        QTest::newRow("away: made, markup read") << true << "clip" << true << "Conversion done"
                                                 << "Tom's &quot;&lt;b&gt;best&quot; #1 &amp; 100%.gif";
        // Only the start of the text; the test looks for notes.gif in the rest, since the folder's
        // path differs from run to run.
        QTest::newRow("away: failed") << true << "words" << false << "Conversion failed"
                                      << "The converter could not make:";
    }
    void tellsTheEndWhenTheWindowIsNotInFront() {
        QFETCH(bool, away);
        QFETCH(QString, source);
        QFETCH(bool, markup);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        // Set for each row, as init() does not reset it.
        Desktop->capabilities = markup ? QStringList{"body", "body-markup"} : QStringList{"body"};
        addRows({source == "clip" ? clip : words});
        // Turned away while the job runs: its panel comes to the front.
        TurnAway turn(elsewhere);
        if (away)
            form->PanelProgress->installEventFilter(&turn);
        form->btnConvertGIF->click();
        // The turn is meant for the job alone; later activations of the panel are left as they
        // are.
        form->PanelProgress->removeEventFilter(&turn);
        // The file manager is asked after the notification service: its
        // answer means the service has heard all it will hear.
        QTRY_VERIFY_WITH_TIMEOUT(!Desktop->shownItems.isEmpty() || !dialogs->opened.isEmpty(), Patience);
        if (!away) {
            // In front, the service is not even asked what it can do.
            QCOMPARE(Desktop->capabilityQueries, 0);
            QCOMPARE(Desktop->notifications.size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(Desktop->notifications.size(), 1, Patience);
        const StandInDesktop::Notification& told = Desktop->notifications[0];
        QCOMPARE(told.summary, summary);
        QVERIFY2(source == "words" ? told.body.startsWith(body) && told.body.contains("notes.gif")
                                   : told.body == body,
                 qPrintable(told.body));
        QCOMPARE(told.appName, QStringLiteral("Quorvane"));
        QCOMPARE(told.appIcon, QStringLiteral("example.quorvane.Quorvane"));
        QCOMPARE(told.hints.value("desktop-entry").toString(), QStringLiteral("example.quorvane.Quorvane"));
    }
};

int main(int argc, char** argv) {
    // The session bus is the private one before anything can reach for it.
    StandInDesktop desktop;
    if (!desktop.startBus()) {
        qCritical("could not start a private session bus (dbus-daemon)");
        return 1;
    }
    TApplication app(argc, argv);
    // Joining the bus comes after the application object is made, starting the bus before it.
    if (!desktop.serve()) {
        qCritical("could not join the private session bus");
        return 1;
    }
    Desktop = &desktop;
    // Fixes how numbers are written, whatever the language of the machine.
    QLocale::setDefault(QLocale::c());
    int failed = 0;
    {
        // The block ends the test object, and with it the temporary folder, before the bus is
        // stopped.
        TestDesktop test;
        // The number of failed tests becomes the exit code, so 0 means that all passed.
        failed = QTest::qExec(&test, argc, argv);
    }
    desktop.stop();
    return failed;
}
#include "tst_desktop.moc"
