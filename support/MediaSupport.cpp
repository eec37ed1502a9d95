/*
 * Makes test videos and reads facts back from them by running ffmpeg and ffprobe to their end.
 * Everything goes through RunTool, whose output the probe functions parse. MakeTimedClip paints
 * the time into the grey of each frame, and SecondShown and TimeShown turn that grey back into a
 * time, so the two sides must share the same constants and picture halves.
 */
#include "MediaSupport.h"

#include <QColor>
#include <QProcess>
#include <QTemporaryDir>

QString RunTool(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.start(program, args);
    // A program that reads its standard input sees the end at once instead of waiting.
    p.closeWriteChannel();
    // The -1 means no time limit, so a tool that hangs holds the caller too.
    const bool ended = p.waitForStarted(-1) && p.waitForFinished(-1);
    if (exitCode)
        *exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool RunFfmpeg(const QStringList& args) {
    int code = -1;
    RunTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + args, &code);
    return code == 0;
}

bool MakeVideo(const QString& path, const QString& source, double seconds) {
    return RunFfmpeg({"-f", "lavfi", "-i", source + ":duration=" + QString::number(seconds), "-pix_fmt",
                      "yuv420p", "-c:v", "libx264", "-preset", "veryfast", path});
}

bool MakeClip(const QString& path, double seconds, QSize size, int fps) {
    const QString duration = QString::number(seconds);
    const QString video = QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(fps)
                              .arg(duration);
    return RunFfmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=" + duration, "-shortest", "-pix_fmt", "yuv420p", "-c:v",
                      "libx264", "-preset", "ultrafast", "-c:a", "aac", path});
}

namespace {

constexpr int GreySeconds = 12;
// With 12 greys the top half goes up to 16 + 18 * 11 = 214, inside the limited range that ends at
// 235.
constexpr int LumaStep = 18;       // between the limited-range luma values of two seconds
// The bottom half stays below 16 + 200 = 216 for the same reason.
constexpr int FractionRange = 200; // the luma span of the place within a second

// The limited-range luma of a full-range grey picked from the middle of one half.
double LumaOf(const QImage& picture, bool bottom) {
    const QColor c =
        picture.pixelColor(picture.width() / 2, bottom ? picture.height() * 3 / 4 : picture.height() / 4);
    if (qAbs(c.red() - c.green()) > 12 || qAbs(c.green() - c.blue()) > 12)
        return -1;
    // Counted from black, so the 16 that MakeTimedClip adds is already gone: luma 106 shows as
    // grey 105, which gives about 90.
    return c.green() * 219.0 / 255.0;
}

} // namespace

bool MakeTimedClip(const QString& path, double seconds, QSize size, int fps, int keyframeEvery,
                   const QStringList& encoding) {
    const QString duration = QString::number(seconds);
    // A frame's greys change down the picture alone: they are worked out on a
    // picture two pixels wide and widened, which gives the very same frames
    // at a small part of the cost. The colour source keeps sizes even.
    const int width = size.width() & ~1;
    const int height = size.height() & ~1;
    // Frame N gets its second from trunc((N+0.5)/fps); the half frame keeps the division clear of
    // whole numbers, so at 30 fps frame 29 gives 0 and frame 30 gives 1. The inner quotes stop the
    // commas of the expression from ending the filter. Neighbour scaling copies the columns
    // without blending.
    const QString video = QStringLiteral("color=c=black:size=2x%1:rate=%2:duration=%3,format=yuv420p,"
                                         "geq=lum='if(lt(Y,H/2),16+%4*mod(trunc((N+0.5)/%2),%5),"
                                         "16+%6*mod(N,%2)/%2)':cb=128:cr=128,scale=%7:%1:flags=neighbor")
                              .arg(height)
                              .arg(fps)
                              .arg(duration)
                              .arg(LumaStep)
                              .arg(GreySeconds)
                              .arg(FractionRange)
                              .arg(width);
    // ffmpeg takes the last of a repeated option, so encoding must follow the defaults, and the
    // path must close the list because output options precede their file.
    return RunFfmpeg(QStringList{"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=" + duration, "-shortest", "-pix_fmt",
                                 "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                                 QString::number(keyframeEvery > 0 ? keyframeEvery : fps), "-c:a", "aac"} +
                     encoding + QStringList{path});
}

int SecondShown(const QImage& picture) {
    if (picture.isNull())
        return -1;
    // The steps are 18 apart: a value of about 90 gives k near 5, the sixth second. A k more than
    // 0.3 from a whole number, such as 5.5, lies between two greys and is refused.
    const double k = LumaOf(picture, false) / LumaStep;
    if (k < -0.3 || qAbs(k - qRound(k)) > 0.3)
        return -1;
    return qRound(k);
}

// Adds the two halves: frame 105 of a 30 fps clip has the grey of second 3 above and 200 * 15 / 30
// = 100 below, which gives 3.5.
double TimeShown(const QImage& picture) {
    const int second = SecondShown(picture);
    const double fraction = picture.isNull() ? -1 : LumaOf(picture, true) / FractionRange;
    if (second < 0 || fraction < -0.02 || fraction > 1.0)
        return -1;
    return second + qMax(0.0, fraction);
}

QImage FrameAt(const QString& video, double seconds) {
    QTemporaryDir dir;
    const QString frame = dir.filePath("frame.png");
    // The image is loaded into memory before the temporary folder goes away with dir. If ffmpeg
    // succeeds but writes no frame, loading fails and the result is null as well.
    return RunFfmpeg({"-ss", QString::number(seconds), "-i", video, "-frames:v", "1", frame}) ? QImage(frame)
                                                                                              : QImage();
}

// Gives 0 when ffprobe fails or prints no number.
double ProbeDuration(const QString& path) {
    return RunTool(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

QSize ProbeSize(const QString& path) {
    const QStringList wh =
        RunTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=width,height", "-of", "csv=p=0", path})
            .trimmed()
            .split(u',');
    // "160,120" splits in two; output with another number of fields, empty output included, gives
    // an invalid QSize.
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Decodes the whole video to count its frames, so the time grows with its length. Gives 0 when
// there is no count to read.
int ProbeFrameCount(const QString& path) {
    return RunTool(QStringLiteral("ffprobe"),
                   {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", path})
        .trimmed()
        .section(u'\n', 0, 0) // MPEG-TS: the stream again for its program
        .section(u',', 0, 0)  // a turned video: its side data after the count
        .toInt();
}
