// A scripted tour of the real program windows under a display: it makes three
// short clips, adds them, converts them to GIFs and joins them, opens a video
// on both Live Photo pages, writes the pairs, and saves a picture of each page.
// Usage: quorvane-tour OUTPUT_FOLDER_FOR_PICTURES
#include "MediaSupport.h"
#include "StandInDialogs.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// Hands ok back after printing it, so a caller can either stop at once or fold the result into the
// exit code and go on.
bool Check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE_FOLDER\n", argv[0]);
        return 2;
    }
    const QString pictures = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pictures);
    QTemporaryDir work;
    // Set before the program's windows are made, so that whatever asks for APPDATA from here on
    // gets a folder that is deleted together with work.
    qputenv("APPDATA", work.filePath("appdata").toUtf8());
    QDir().mkpath(work.filePath("appdata"));
    QDir().mkpath(work.filePath("Videos"));

    // The names hold a space, an apostrophe and a non-ASCII letter, so the list, the GIF
    // conversion and the joining all meet such paths.
    const QStringList clips = {work.filePath("Videos/IMG_0001.MOV"), work.filePath("Videos/Beach day.mov"),
                               work.filePath("Videos/Zoë's party.mov")};
    const char* sources[] = {"testsrc2", "smptebars", "rgbtestsrc"};
    for (int i = 0; i < 3; ++i) {
        // The clips last 2, 3 and 4 seconds; the joined video is checked against their sum, 9.
        if (!MakeVideo(clips[i], QString::fromLatin1(sources[i]) + "=size=320x240:rate=25", 2 + i))
            return 1;
    }

    StandInDialogs dialogs(true);
    AppPath = GetAppPath();
    SoftwareName = QStringLiteral("Quorvane");
    SoftwareVersion = QStringLiteral("0.1");
    ProgramWindows windows;
    TFormMain& form = windows.main();
    form.show();
    WaitFor([&] { return form.windowHandle() && form.windowHandle()->isExposed(); });

    bool ok = true;
    // Filled before the click, because click() runs the button's handler before it returns.
    dialogs.filesToOpen = clips;
    form.btnAddFile->click();
    // Ends the tour here, since topLevelItem(1) below would be null with fewer than two rows.
    if (!Check(form.lvMain->topLevelItemCount() == 3, "three rows in the media list"))
        return 1;
    form.lvMain->topLevelItem(1)->setSelected(true);
    QCoreApplication::processEvents();
    form.grab().save(pictures + "/main-window.png");
    // At its least size and as large as the screen, then as designed again.
    const QSize designed = form.size();
    for (const auto& [size, name] :
         {std::pair{form.minimumSize(), QStringLiteral("least")},
          std::pair{form.screen()->availableGeometry().size(), QStringLiteral("large")}}) {
        form.resize(size);
        // The result is not checked: a window manager may grant another size, and the picture then
        // shows that one.
        WaitFor([&] { return form.size() == size; });
        form.grab().save(pictures + "/main-window-" + name + ".png");
    }
    form.resize(designed);

    // The progress panel, once the converter has said how far it is.
    // A short job may end before the converter says how far it is: then the
    // last picture taken while it ran does.
    bool panelTaken = false;
    bool panelPastZero = false;
    QTimer panelWatch;
    QObject::connect(&panelWatch, &QTimer::timeout, [&] {
        if (panelPastZero || !form.PanelProgress->isVisible())
            return;
        const QString percent = form.lblPercent->text();
        // An empty text or one starting with 0 keeps the watch going, and the next tick overwrites
        // the picture; a text starting with 12, say, makes this picture the last.
        panelPastZero = !percent.isEmpty() && !percent.startsWith(u'0');
        panelTaken = form.PanelProgress->grab().save(pictures + "/progress-panel.png");
    });
    panelWatch.start(20);
    // The timer can tick only while this handler runs the event loop, and the GIF checks below
    // count on the conversion being over when click() returns.
    form.btnConvertGIF->click();
    panelWatch.stop();
    ok &= Check(panelTaken, "a picture of the progress panel");
    for (const QString& clip : clips) {
        // Only the last suffix is replaced: IMG_0001.MOV gives IMG_0001.gif. QFileInfo reports
        // size 0 for a missing file, so one test covers both missing and empty.
        const QString gif = OutputPath + '/' + QFileInfo(clip).completeBaseName() + ".gif";
        ok &= Check(QFileInfo(gif).size() > 0, gif);
    }
    form.btnConvertVideoToOne->click();
    const QString joined = OutputPath + "/output.mov";
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", joined});
    if (!probe.waitForFinished(-1))
        ok &= Check(false, QStringLiteral("ffprobe ran"));
    const double duration = probe.readAllStandardOutput().trimmed().toDouble();
    // At 25 frames a second one frame lasts 0.04 s, so the tolerance allows for about five frames
    // gained or lost in joining.
    ok &= Check(qAbs(duration - 9.0) < 0.2, QStringLiteral("output.mov plays %1 s").arg(duration));

    form.pgc1->setCurrentWidget(form.ts3);
    dialogs.filesToOpen = {clips[2]};
    form.btnOpenVideo->click();
    // Item 1 is selected next, so at least two thumbnails are needed to go on.
    if (!Check(form.lvVideo->count() > 1, "thumbnails on the easy page"))
        return 1;
    form.lvVideo->item(1)->setSelected(true);
    QCoreApplication::processEvents();
    form.grab().save(pictures + "/easy-page.png");
    form.btnPreview->click();
    form.btnVideoToLp->click();
    // The pair is named ouput, a different name from the joined output.mov above.
    ok &= Check(QFileInfo(OutputPath + "/ouput.mov").size() > 0 &&
                    QFileInfo(OutputPath + "/ouput.jpg").size() > 0,
                "easy page pair");

    form.pgc1->setCurrentWidget(form.ts4);
    dialogs.filesToOpen = {clips[1]};
    form.btnOpenVideo2->click();
    TMediaPlayer* player = form.WindowsMediaPlayer2;
    ok &= Check(WaitFor([&] { return player->playState() == TMediaPlayer::psPlaying; }), "the video plays");
    // This clip lasts 3 seconds, so 1.5 is its middle. The wait after it needs both the paused
    // state and the position, as either may come first.
    player->setCurrentPosition(1.5);
    ok &= Check(WaitFor([&] {
                    return player->playState() == TMediaPlayer::psPaused &&
                           qAbs(player->currentPosition() - 1.5) < 0.1;
                }),
                "the player rests at 1.5 s");
    form.btnSetTime->click();
    form.grab().save(pictures + "/advanced-page.png");
    // Both pages write the same names, so the easy page's video is removed first; the check on it
    // below passes only if this page wrote it anew.
    QFile::remove(OutputPath + "/ouput.mov");
    form.btnVideoToLp2->click();
    ok &= Check(QFileInfo(OutputPath + "/ouput.mov").size() > 0 &&
                    QFileInfo(OutputPath + "/ouput.jpg").size() > 0,
                "advanced page pair");
    return ok ? 0 : 1;
}
