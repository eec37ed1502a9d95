// The pages with the real converter: adding 20 clips to the media list, and
// opening a 60-second 1080p video on the easy page (converter time and
// thumbnail loading time apart), with the resident memory after each.
#include "BenchSupport.h"
#include "StandInDialogs.h"
#include "core/Commands.h"
#include "core/UnitBasic.h"
#include "gui/Platform/Guard.h"
#include "gui/UnitMain.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/resource.h>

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
    // Two 60-second 1080p videos: x264's default keyframes (every 250 frames),
    // and a keyframe at each second, as phones often write them.
    const QString longVideo = folder.filePath("long 1080p.mp4");
    const QString keyedVideo = folder.filePath("long 1080p, a keyframe a second.mp4");
    if (!MakeVideo(longVideo, "testsrc2=size=1920x1080:rate=30", 60) ||
        !RunFfmpeg({"-i", longVideo, "-c:v", "libx264", "-preset", "veryfast", "-g", "30", keyedVideo}))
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
    for (const QString& video : {longVideo, keyedVideo}) {
        const char* kind = video == keyedVideo ? "a keyframe a second" : "default keyframes";
        TFormMain form;
        form.show();
        // The two halves of "Open Video", timed apart: the converter's
        // screenshots, then the thumbnails; and the floor beside them.
        form.ConvertTaskList = {ScreenshotCommand(AppPath, video, TempPath)};
        QElapsedTimer timer;
        timer.start();
        form.ConvertProc();
        Report(qPrintable(QStringLiteral("easy page, 60 s 1080p, %1: converter").arg(kind)),
               timer.elapsed() / 1000.0, "s", "2 s");
        // The floors: with a keyframe at each second, decoding the keyframes
        // alone; otherwise the frame at a whole second needs the frames it is
        // built on, so decoding every frame (and, below what ffmpeg can be
        // told to do, the frames others refer to).
        const auto floor = [&](const char* what, const QStringList& skip) {
            timer.restart();
            RunTool("ffmpeg", QStringList{"-v", "error", "-nostdin"} + skip +
                                  QStringList{"-i", video, "-f", "null", "-"});
            Report(what, timer.elapsed() / 1000.0, "s", "none");
        };
        if (video == keyedVideo) {
            floor("  floor: decoding its keyframes alone", {"-skip_frame", "nokey"});
        } else {
            floor("  ffmpeg decoding every frame", {});
            floor("  ffmpeg decoding the frames others refer to", {"-skip_frame", "noref"});
            // The floor for exact frames: every frame another refers to, on
            // one thread, its CPU time shared out evenly over both cores.
            rusage before{};
            ::getrusage(RUSAGE_CHILDREN, &before);
            RunTool("ffmpeg", {"-v", "error", "-nostdin", "-threads", "1", "-skip_frame", "noref", "-i",
                               video, "-f", "null", "-"});
            rusage after{};
            ::getrusage(RUSAGE_CHILDREN, &after);
            const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
            const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                               seconds(before.ru_stime);
            Report("  floor: those frames' CPU time over 2 cores", cpu / 2, "s", "none");
        }
        timer.restart();
        form.LoadThumbnails();
        Report("easy page: loading thumbnails", timer.elapsed() / 1000.0, "s", "1 s");
        Report("easy page: thumbnails loaded", form.ilVideo.size(), "", "60");
        Report("easy page: resident memory after", ResidentMb(), "MB", "none");
    }
    return 0;
}
