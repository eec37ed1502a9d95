// The pages with the real converter: adding 20 clips to the media list, and
// opening a 60-second 1080p video on the easy page (converter time and
// thumbnail loading time apart), with the resident memory after each.
#include "BenchSupport.h"
#include "Commands.h"
#include "Platform/Guard.h"
#include "StandInDialogs.h"
#include "UnitBasic.h"
#include "UnitMain.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("APPDATA", folder.filePath("appdata").toUtf8());
    QDir().mkpath(folder.filePath("appdata"));
    AppPath = QStringLiteral(QUORVANE_BIN_DIR);
    SoftwareName = QStringLiteral("Quorvane");
    StandInDialogs dialogs(true);

    QStringList clips;
    for (int i = 0; i < 20; ++i) {
        clips << folder.filePath(QStringLiteral("clip %1.mov").arg(i));
        if (!MakeVideo(clips.last(), "testsrc2=size=640x480:rate=30", 3))
            return 1;
    }
    const QString longVideo = folder.filePath("long 1080p.mp4");
    if (!MakeVideo(longVideo, "testsrc2=size=1920x1080:rate=30", 60))
        return 1;

    {
        TFormMain form;
        form.show();
        dialogs.filesToOpen = clips;
        QElapsedTimer timer;
        timer.start();
        form.btnAddFile->click();
        Report("add 20 clips: time", timer.elapsed() / 1000.0, "s", "none; 20 x 0.5 s wait floor");
        Report("add 20 clips: resident memory after", ResidentMb(), "MB", "none");
        if (form.lvMain->topLevelItemCount() != 20)
            return 1;
    }
    {
        TFormMain form;
        form.show();
        // The two halves of "Open Video", timed apart: the converter's
        // screenshots, then the thumbnails.
        form.ConvertTaskList = {ScreenshotCommand(AppPath, longVideo, TempPath)};
        QElapsedTimer timer;
        timer.start();
        form.ConvertProc();
        Report("easy page, 60 s 1080p: converter", timer.elapsed() / 1000.0, "s", "none");
        timer.restart();
        form.LoadThumbnails();
        Report("easy page, 60 s 1080p: loading thumbnails", timer.elapsed() / 1000.0, "s", "1 s");
        Report("easy page: thumbnails loaded", form.ilVideo.size(), "", "60");
        Report("easy page: resident memory after", ResidentMb(), "MB", "none");
    }
    return 0;
}
