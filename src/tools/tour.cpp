// A scripted tour of the real program windows under a display: it makes three
// short clips, adds them, converts them to GIFs and joins them, opens a video
// on both Live Photo pages, writes the pairs, and saves a picture of each page.
// Usage: quorvane-tour OUTPUT_FOLDER_FOR_PICTURES
#include "Controls/TMediaPlayer.h"
#include "Platform/Dialogs.h"
#include "Platform/Guard.h"
#include "Startup.h"
#include "UnitBasic.h"
#include "UnitBasicLib.h"
#include "UnitMain.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Stands in for the person at the dialogs: messages go to standard output, and file requests get a
// prepared answer, so a scripted click is not left waiting for input.
class ScriptedDialogs : public PlatformDialogs {
public:
    void showMessage(const QString& text) override { std::printf("message: %s\n", qPrintable(text)); }
    void showError(const QString& text) override { std::printf("error: %s\n", qPrintable(text)); }
    // Hands out whatever the tour last put in files, so that list must be set before the click
    // that asks for it.
    QStringList openFiles(QWidget*, const QString&, int&, bool) override { return files; }
    QString pickFolder(QWidget*, const QString&) override { return {}; }
    void shellOpen(const QString& target) override { std::printf("opens: %s\n", qPrintable(target)); }
    // Uses show() rather than exec(), which would block the script. The dialog gets about 300 ms
    // of events to lay itself out and paint, then is dismissed as if cancelled.
    void showModal(QDialog& dialog) override {
        dialog.show();
        Wait(300);
        dialog.reject();
    }
    // Keeps the windows alive while time passes, which a plain sleep would not. Wait(300) makes 15
    // rounds of 20 ms plus the time the events take; below 20 ms it does nothing.
    static void Wait(int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
    }
    QStringList files;
};

// Blocks until ffmpeg ends. QProcess::execute gives a negative number when the program cannot
// start or crashes, so comparing with 0 catches those cases too.
bool MakeClip(const QString& path, int seconds, const char* source) {
    return QProcess::execute("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                        QString::fromLatin1(source) +
                                            "=size=320x240:rate=25:duration=" + QString::number(seconds),
                                        "-pix_fmt", "yuv420p", path}) == 0;
}

bool Check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    return ok;
}

} // namespace

// Returns 0 when the checks all hold, 1 when a check or a clip fails, and 2 for wrong usage.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE_FOLDER\n", argv[0]);
        return 2;
    }
    const QString pictures = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pictures);
    QTemporaryDir work;
    // Set before the windows are made, so code that looks up APPDATA from then on gets the
    // temporary folder.
    qputenv("APPDATA", work.filePath("appdata").toUtf8());
    QDir().mkpath(work.filePath("appdata"));
    QDir().mkpath(work.filePath("Videos"));

    // Between them the names hold a space, an apostrophe and a non-ASCII letter, so the steps
    // below run on such paths too.
    const QStringList clips = {work.filePath("Videos/IMG_0001.MOV"), work.filePath("Videos/Beach day.mov"),
                               work.filePath("Videos/Zoë's party.mov")};
    const char* sources[] = {"testsrc2", "smptebars", "rgbtestsrc"};
    // The clips last 2, 3 and 4 seconds; the check of the joined file relies on their sum.
    for (int i = 0; i < 3; ++i) {
        if (!MakeClip(clips[i], 2 + i, sources[i]))
            return 1;
    }

    // Declared before the windows, so it is destroyed after them.
    ScriptedDialogs dialogs;
    SetDialogs(&dialogs);
    AppPath = GetAppPath();
    SoftwareName = QStringLiteral("Quorvane");
    SoftwareVersion = QStringLiteral("0.1");
    ProgramWindows windows;
    TFormMain& form = windows.main();
    form.show();
    ScriptedDialogs::Wait(300);

    // Check is called before &= combines the results, so a failure is remembered while the tour
    // goes on to the later pages.
    bool ok = true;
    dialogs.files = clips;
    form.btnAddFile->click();
    form.lvMain->topLevelItem(1)->setSelected(true);
    ScriptedDialogs::Wait(200);
    form.grab().save(pictures + "/main-window.png");
    ok &= Check(form.lvMain->topLevelItemCount() == 3, "three rows in the media list");

    // No wait follows the click: the GIFs must be written by the time click() returns. A file that
    // is not there has size 0 and fails its check.
    form.btnConvertGIF->click();
    for (const QString& clip : clips) {
        const QString gif = OutputPath + '/' + QFileInfo(clip).completeBaseName() + ".gif";
        ok &= Check(QFileInfo(gif).size() > 0, gif);
    }
    form.btnConvertVideoToOne->click();
    const QString joined = OutputPath + "/output.mov";
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", joined});
    probe.waitForFinished();
    // If ffprobe prints nothing usable this becomes 0, which fails the check below.
    const double duration = probe.readAllStandardOutput().trimmed().toDouble();
    // 2 + 3 + 4 = 9 seconds, with 0.2 allowed for the rounding of frames and container times.
    ok &= Check(qAbs(duration - 9.0) < 0.2, QStringLiteral("output.mov plays %1 s").arg(duration));

    form.pgc1->setCurrentWidget(form.ts3);
    dialogs.files = {clips[2]};
    form.btnOpenVideo->click();
    form.lvVideo->item(1)->setSelected(true);
    ScriptedDialogs::Wait(200);
    form.grab().save(pictures + "/easy-page.png");
    form.btnPreview->click();
    form.btnVideoToLp->click();
    ok &= Check(QFileInfo(OutputPath + "/ouput.mov").size() > 0 &&
                    QFileInfo(OutputPath + "/ouput.jpg").size() > 0,
                "easy page pair");

    form.pgc1->setCurrentWidget(form.ts4);
    dialogs.files = {clips[1]};
    form.btnOpenVideo2->click();
    ScriptedDialogs::Wait(1500);
    // The wait before this lets the player handle the events of opening the clip, and the one
    // after it those of the move, before the button is pressed.
    form.WindowsMediaPlayer2->setCurrentPosition(1.5);
    ScriptedDialogs::Wait(800);
    form.btnSetTime->click();
    form.grab().save(pictures + "/advanced-page.png");
    // The easy page left a movie of this name, which would satisfy the size check even if this
    // page wrote none.
    QFile::remove(OutputPath + "/ouput.mov");
    form.btnVideoToLp2->click();
    ok &= Check(QFileInfo(OutputPath + "/ouput.mov").size() > 0 &&
                    QFileInfo(OutputPath + "/ouput.jpg").size() > 0,
                "advanced page pair");
    // Withdraws the pointer before the local object it points to goes out of scope.
    SetDialogs(nullptr);
    return ok ? 0 : 1;
}
