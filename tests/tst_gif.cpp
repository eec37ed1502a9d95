// What the real converter makes of clips as GIFs: their size, colours,
// frames and timing, from the converter's own decoding and from ffmpeg's,
// on the shapes real clips come in.
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/Platform/CommandLine.h"
#include "core/UnitBasicLib.h"
#include "module/GifFrames.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

class TestGif : public QObject {
    Q_OBJECT

private slots:
    // A GIF made beside another output, by ffmpeg's filters, gets a palette
    // made for its clip: flat colours that no fixed palette holds come out
    // as they went in, at the size asked for, and the GIF plays for ever.
    void gifBesideAnotherOutputKeepsItsColours_data() {
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("a GIF, then a movie") << QStringList{"-s", "48x24", "bars.gif", "bars.mkv"};
        QTest::newRow("a movie, then a GIF") << QStringList{"bars.mkv", "-s", "48x24", "bars.gif"};
        QTest::newRow("two GIFs") << QStringList{"-s", "48x24", "small.gif", "whole.gif"};
    }
    void gifBesideAnotherOutputKeepsItsColours() {
        QFETCH(QStringList, outputs);
        QTemporaryDir out;
        const QString clip = out.filePath("source.mkv");
        const QList<QColor> bars = {QColor(201, 77, 13), QColor(23, 131, 97), QColor(122, 58, 181)};
        QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "color=c=0xC94D0D:s=96x48:r=10:d=1", "-vf",
                           "drawbox=x=32:y=0:w=32:h=48:color=0x178361:t=fill,"
                           "drawbox=x=64:y=0:w=32:h=48:color=0x7A3AB5:t=fill",
                           "-c:v", "ffv1", "-pix_fmt", "bgr0", clip}));
        QStringList args = {"-y", "-i", clip};
        for (const QString& word : outputs)
            args << (word.contains(u'.') ? out.filePath(word) : word);
        QProcess converter;
        converter.start(Converter(), args);
        QVERIFY(converter.waitForFinished(-1));
        QVERIFY2(converter.exitCode() == 0, converter.readAllStandardError().constData());
        for (qsizetype i = 0; i < outputs.size(); ++i) {
            if (!outputs[i].endsWith(".gif"))
                continue;
            const QString gif = out.filePath(outputs[i]);
            const QImage picture(gif);
            QCOMPARE(picture.size(), i >= 2 && outputs[i - 2] == "-s" ? QSize(48, 24) : QSize(96, 48));
            for (int k = 0; k < bars.size(); ++k) {
                const QColor c = picture.pixelColor(picture.width() * (2 * k + 1) / 6, picture.height() / 2);
                QVERIFY2(qAbs(c.red() - bars[k].red()) <= 2 && qAbs(c.green() - bars[k].green()) <= 2 &&
                             qAbs(c.blue() - bars[k].blue()) <= 2,
                         qPrintable(QStringLiteral("%1, bar %2: %3").arg(gif).arg(k).arg(c.name())));
            }
            // The application extension that makes it play for ever: a loop count of 0.
            QVERIFY(ReadAll(gif).contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16)));
        }
    }

    void gifHasTheAskedSize_data() {
        QTest::addColumn<QString>("sizeOption");
        QTest::addColumn<QSize>("size");
        QTest::newRow("source size") << " " << QSize(160, 120);
        QTest::newRow("custom size") << " -s 80x60 " << QSize(80, 60);
    }
    void gifHasTheAskedSize() {
        QFETCH(QString, sizeOption);
        QFETCH(QSize, size);
        QTemporaryDir out;
        const QString clip =
            SharedClip("four seconds.mp4", [](const QString& path) { return MakeClip(path, 4); });
        const QString gif = GifPathFor(out.path(), clip);
        QCOMPARE(RunConverterLine(GifCommand(BinDir(), clip, sizeOption, gif)), 0);
        QCOMPARE(ProbeSize(gif), size);
        QCOMPARE(ProbeFrameCount(gif), 100);
        QCOMPARE(StrictGifProblems(gif), QString());
        QImageReader reader(gif);
        QVERIFY(reader.supportsAnimation());
        QCOMPARE(reader.loopCount(), -1);
    }

    // The converter decodes and scales a GIF's frames itself where its module
    // takes the input; the GIF must be the very one that ffmpeg's frames give.
    // A Report.exe copied alone, without its module, shows what those are.
    void gifFramesFromTheModuleAreFfmpegs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sizeOption");
        QTest::newRow("30 fps with sound, at a custom size") << "clip"
                                                             << " -s 80x60 ";
        QTest::newRow("60 fps portrait, turned a quarter") << "turned"
                                                           << " ";
        QTest::newRow("variable rate") << "vfr"
                                       << " ";
        QTest::newRow("10 bits, MPEG-TS") << "ts10"
                                          << " -s 64x48 ";
        QTest::newRow("the iPhone's movie") << "iphone"
                                            << " -s 144x108 ";
        QTest::newRow("VP9 in WebM") << "vp9"
                                     << " ";
        QTest::newRow("ProRes 4:2:2 10 bits, at a custom size") << "prores"
                                                                << " -s 80x60 ";
    }
    void gifFramesFromTheModuleAreFfmpegs() {
        QFETCH(QString, kind);
        QFETCH(QString, sizeOption);
        QTemporaryDir out;
        QString clip = out.filePath("clip.mp4");
        QStringList made;
        if (kind == "clip") {
            QVERIFY(MakeClip(clip, 2, {160, 120}, 30));
        } else if (kind == "turned") {
            QVERIFY(MakeClip(out.filePath("upright.mp4"), 2, {96, 160}, 60));
            made = {"-i", out.filePath("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", clip};
        } else if (kind == "vfr") {
            made = {"-f",        "lavfi",
                    "-i",        "testsrc2=size=96x64:rate=60:duration=2",
                    "-vf",       "select='lt(n,40)+not(mod(n,3))'",
                    "-fps_mode", "vfr",
                    clip};
        } else if (kind == "vp9" || kind == "prores") {
            clip = out.filePath(kind == "vp9" ? "clip.webm" : "clip.mov");
            made = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2"};
            made += kind == "vp9"
                        ? QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}
                        : QStringList{"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"};
            made << clip;
        } else if (kind == "ts10") {
            clip = out.filePath("clip.ts");
            QVERIFY(MakeTimedClip(clip, 2, {160, 120}, 30, 45, {"-pix_fmt", "yuv420p10le"}));
        } else {
            clip = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/train.mov";
        }
        if (!made.isEmpty())
            QVERIFY(RunFfmpeg(made));
        const QString alone = ConverterAlone(out);
        QVERIFY(!alone.isEmpty());
        const QString fromModule = out.filePath("module.gif");
        const QString fromFfmpeg = out.filePath("ffmpeg.gif");
        QCOMPARE(
            RunWithFailingFfmpeg(
                SplitCommandLine(GifCommand(BinDir(), clip, sizeOption, fromModule), Converter()).arguments,
                out.path()),
            0);
        QCOMPARE(RunConverterLine(QuotePath(alone) + " -y -i " + QuotePath(clip) + "  " + sizeOption +
                                  QuotePath(fromFfmpeg)),
                 0);
        QVERIFY(QFileInfo(fromModule).size() > 0);
        QCOMPARE(StrictGifProblems(fromModule), QString());
        QVERIFY2(ReadAll(fromModule) == ReadAll(fromFfmpeg),
                 qPrintable(QStringLiteral("%1 bytes from the module, %2 from ffmpeg's frames")
                                .arg(QFileInfo(fromModule).size())
                                .arg(QFileInfo(fromFfmpeg).size())));
    }

    // A GIF counts time in hundredths; viewers show a frame shorter than two
    // for a tenth, so a 60 fps clip would play at a fraction of its speed.
    void gifPlaysAtTheClipsSpeed_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<bool>("screenRecording");
        QTest::addColumn<bool>("module");
        for (const char* rate : {"24", "25", "30", "50", "60", "30000/1001"})
            QTest::newRow(rate) << rate << false << false << true;
        QTest::newRow("variable, from 60") << "60" << true << false << true;
        // As a desktop's screen recorder writes it: VP8 in WebM, frames only
        // when the screen changes, and no frame durations, so that the
        // stream has no average rate at all. The module reads the times its
        // frames keep; without it, ffprobe lists them.
        QTest::newRow("screen recording without an average rate") << "60" << true << true << true;
        QTest::newRow("screen recording without an average rate, ffmpeg alone")
            << "60" << true << true << false;
    }
    void gifPlaysAtTheClipsSpeed() {
        QFETCH(QString, rate);
        QFETCH(bool, variable);
        QFETCH(bool, screenRecording);
        QFETCH(bool, module);
        QTemporaryDir out;
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        const QString clip = out.filePath(screenRecording ? "screen.webm" : "phone.mp4");
        const QStringList encoding =
            screenRecording ? QStringList{"-c:v", "libvpx", "-b:v", "300k", "-deadline", "realtime"}
                            : QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"};
        QVERIFY(
            RunFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=96x72:rate=" + rate + ":duration=3"} +
                      (variable ? QStringList{"-vf",
                                              screenRecording ? "select='lt(mod(n,7),2)+between(n,100,160)'"
                                                              : "select='lt(n,60)+not(mod(n,3))'",
                                              "-fps_mode", "vfr"}
                                : QStringList{}) +
                      encoding + QStringList{clip}));
        if (screenRecording) {
            QVERIFY(DropWebmFrameDurations(clip));
            QCOMPARE(RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=avg_frame_rate", "-of",
                                         "csv=p=0", clip})
                         .trimmed(),
                     QStringLiteral("0/0"));
        }
        const QString gif = out.filePath("phone.gif");
        QCOMPARE(RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(clip) + "  " + QuotePath(gif)),
                 0);
        QCOMPARE(StrictGifProblems(gif), QString());
        QList<int> delays;
        for (const QString& d : RunTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                    "packet=duration", "-of", "csv=p=0", gif})
                                    .split(u'\n', Qt::SkipEmptyParts))
            delays << d.toInt();
        QVERIFY(delays.size() > 10);
        QVERIFY2(*std::min_element(delays.begin(), delays.end()) >= 2, "a frame shorter than two hundredths");
        const double gifSeconds = std::accumulate(delays.begin(), delays.end(), 0) / 100.0;
        const double clipSeconds = ProbeDuration(clip);
        const QStringList fraction = rate.split(u'/');
        const double fps = fraction[0].toDouble() / (fraction.size() > 1 ? fraction[1].toDouble() : 1.0);
        // A clip without a rate of its own is measured in the GIF's frames.
        QList<int> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        const double sourceFrame =
            screenRecording ? sorted[sorted.size() / 2] / 100.0 : 1.0 / (variable ? 60 : fps);
        QVERIFY2(qAbs(gifSeconds - clipSeconds) <= qMax(sourceFrame, 0.02) + 0.005,
                 qPrintable(QStringLiteral("%1 s of GIF for %2 s of clip").arg(gifSeconds).arg(clipSeconds)));
    }

    // Each frame of a GIF shows the moment of the clip at which it appears,
    // whole: a part of the picture left as it was must still be right.
    void gifShowsEachMomentWhenItAppears_data() {
        QTest::addColumn<int>("fps");
        QTest::addColumn<QSize>("size");
        QTest::newRow("30 fps") << 30 << QSize(160, 120);
        QTest::newRow("60 fps, portrait") << 60 << QSize(90, 160);
        QTest::newRow("25 fps") << 25 << QSize(160, 120);
    }
    void gifShowsEachMomentWhenItAppears() {
        QFETCH(int, fps);
        QFETCH(QSize, size);
        QTemporaryDir out;
        const QString clip = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(clip, 3, size, fps));
        const QString gif = out.filePath("timed.gif");
        QCOMPARE(RunConverterLine(Converter() + " -y -i " + QuotePath(clip) + "  " + QuotePath(gif)), 0);
        const QList<ShownFrame> frames = GifFrames(gif);
        QVERIFY(frames.size() >= 3 * 25);
        const QString off = FrameOffItsMoment(frames, size, fps);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // A stream whose frames change their format on the way, in a turned
    // clip: each frame of the GIF shows its own moment, upright, and none is
    // read as something it is not.
    void gifOfAStreamThatChangesMidway_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("raw");
        const QStringList h264{"-c:v", "libx264", "-bf", "0"};
        const QStringList hevc{"-c:v", "libx265", "-x265-params", "bframes=0:log-level=error"};
        QTest::newRow("H.264, 8 bits then 10") << h264 + QStringList{"-pix_fmt", "yuv420p"}
                                               << h264 + QStringList{"-pix_fmt", "yuv420p10le"} << "h264";
        QTest::newRow("HEVC, colour then grey")
            << hevc + QStringList{"-pix_fmt", "yuv420p"} << hevc + QStringList{"-pix_fmt", "gray"} << "hevc";
    }
    void gifOfAStreamThatChangesMidway() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, raw);
        QTemporaryDir out;
        const QString timed = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(timed, 2, {160, 120}, 30));
        // Two streams of one clip, one after the other as one stream: the
        // second begins at its frame 15 with a new parameter set.
        const QString first = out.filePath("a." + raw);
        const QString second = out.filePath("b." + raw);
        QVERIFY(RunFfmpeg(QStringList{"-i", timed, "-frames:v", "15"} + before + QStringList{first}));
        QVERIFY(RunFfmpeg(QStringList{"-ss", "0.5", "-i", timed} + after + QStringList{second}));
        QFile joined(out.filePath("ab." + raw));
        QVERIFY(joined.open(QIODevice::WriteOnly));
        for (const QString& part : {first, second}) {
            QFile f(part);
            QVERIFY(f.open(QIODevice::ReadOnly));
            joined.write(f.readAll());
        }
        joined.close();
        const QString clip = out.filePath("changing.mov");
        QVERIFY(RunFfmpeg(
            {"-r", "30", "-i", joined.fileName(), "-c", "copy", "-metadata:s:v:0", "rotate=90", clip}));

        const QString gif = out.filePath("changing.gif");
        QString errors;
        QVERIFY2(
            RunConverterLine(Converter() + " -y -i " + QuotePath(clip) + "  " + QuotePath(gif), &errors) == 0,
            qPrintable(errors));
        const QList<ShownFrame> frames = GifFrames(gif);
        QVERIFY(frames.size() >= 55);
        const QString off = FrameOffItsMoment(frames, QSize(120, 160), 30, 90);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // A turned clip, at its own size or at one asked for, with the pictures
    // module or with ffmpeg alone: every frame, upright, for as long as the clip.
    void gifOfATurnedClip_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("module");
        for (const int rotate : {0, 90, 180, 270}) {
            for (const char* size : {"", "80x60"}) {
                for (const bool module : {true, false}) {
                    QTest::addRow("%d°%s%s, %s", rotate, *size ? " at " : "", size,
                                  module ? "module" : "ffmpeg alone")
                        << rotate << QString(size) << module;
                }
            }
        }
    }
    void gifOfATurnedClip() {
        QFETCH(int, rotate);
        QFETCH(QString, size);
        QFETCH(bool, module);
        QTemporaryDir out;
        const QString timed = SharedClip("timed 1.2 s.mp4", [](const QString& path) {
            return MakeTimedClip(path, 1.2, {160, 120}, 30);
        });
        QVERIFY(!timed.isEmpty());
        const QString clip =
            SharedClip(QStringLiteral("turned %1.mov").arg(rotate), [&](const QString& path) {
                return RunFfmpeg({"-i", timed, "-c", "copy", "-metadata:s:v:0",
                                  "rotate=" + QString::number(rotate), path});
            });
        QVERIFY(!clip.isEmpty());
        // What ffprobe says of the shared clip, asked once.
        static const int clipFrames = ProbeFrameCount(timed);
        static const double clipSeconds = ProbeDuration(timed);
        // Without the module beside it, the converter has ffmpeg alone.
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        const QString gif = out.filePath("turned.gif");
        QString errors;
        const QString sizeOption = size.isEmpty() ? QString() : " -s " + size;
        QVERIFY2(RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(clip) + sizeOption + "  " +
                                      QuotePath(gif),
                                  &errors) == 0,
                 qPrintable(errors));
        const QList<ShownFrame> frames = GifFrames(gif);
        // Frames that the palette makes the same as the one before are one.
        QVERIFY2(frames.size() >= clipFrames * 9 / 10, qPrintable(QString::number(frames.size())));
        const QSize upright = rotate % 180 ? QSize(120, 160) : QSize(160, 120);
        const QString off = FrameOffItsMoment(frames, size.isEmpty() ? upright : QSize(80, 60), 30, rotate);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        const double seconds = frames.last().at + frames.last().delay / 1000.0;
        QVERIFY2(qAbs(seconds - clipSeconds) <= 1.0 / 30 + 0.005, qPrintable(QString::number(seconds)));
    }

    // A camera's interlaced clip, as AVCHD has it: H.264 coded in fields
    // (top first) with B-frames, in M2TS, with AC-3 sound that starts a
    // little before the picture. The GIF holds every frame the decoder
    // gives, each at its moment, and lasts as long as those frames: ffprobe's
    // length of an MPEG-TS stream is only a guess from its packets' times.
    void gifOfACameraClip_data() {
        QTest::addColumn<bool>("module");
        QTest::newRow("module") << true;
        QTest::newRow("ffmpeg alone") << false;
    }
    void gifOfACameraClip() {
        QFETCH(bool, module);
        QTemporaryDir out;
        const QString clip = out.filePath("00001.m2ts");
        QVERIFY(MakeTimedClip(clip, 1.2, {160, 120}, 25, 0,
                              {"-flags", "+ildct+ilme", "-x264opts", "tff=1:bframes=3", "-c:a", "ac3"}));
        // ffprobe's word on a stream, once: MPEG-TS lists it again for its program.
        const auto probe = [&](const QString& stream, const QString& entry) {
            return RunTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                       "stream=" + entry, "-of", "csv=p=0", clip})
                .trimmed()
                .section(u'\n', 0, 0);
        };
        QCOMPARE(probe("v:0", "field_order"), QStringLiteral("tt"));
        QVERIFY2(probe("a:0", "start_time").toDouble() < probe("v:0", "start_time").toDouble(),
                 "the sound does not start first");
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        const QString gif = out.filePath("camera.gif");
        QString errors;
        QVERIFY2(RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(clip) + "  " + QuotePath(gif),
                                  &errors) == 0,
                 qPrintable(errors));
        const QList<ShownFrame> frames = GifFrames(gif);
        const int held = ProbeFrameCount(clip);
        QVERIFY2(frames.size() >= held * 9 / 10, qPrintable(QString::number(frames.size())));
        const QString off = FrameOffItsMoment(frames, {160, 120}, 25);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        const double seconds = frames.last().at + frames.last().delay / 1000.0;
        QVERIFY2(qAbs(seconds - held / 25.0) <= 1.0 / 25 + 0.005,
                 qPrintable(QStringLiteral("%1 s of GIF for %2 frames").arg(seconds).arg(held)));
    }

    // An MP4 whose timing boxes hold odd values has frames all the same: the
    // reason says what is wrong, not that there are none.
    void brokenTimesAreNamed_data() {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<int>("offset"); // of the 32-bit field, from the box's type
        QTest::addColumn<quint32>("value");
        QTest::newRow("a time scale of 1") << QByteArray("mdhd") << 16 << quint32(1);
        QTest::newRow("a time scale of 0") << QByteArray("mdhd") << 16 << quint32(0);
        QTest::newRow("a huge sample delta") << QByteArray("stts") << 16 << quint32(0x7FFFFFFF);
    }
    void brokenTimesAreNamed() {
        QFETCH(QByteArray, box);
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QTemporaryDir out;
        const QString clip = out.filePath("clip.mp4");
        QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-c:v", "libx264",
                           "-bf", "0", clip}));
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(box);
        QVERIFY(at > 0);
        for (int k = 0; k < 4; ++k)
            bytes[at + offset + k] = char(value >> (24 - 8 * k));
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
        QString errors;
        QCOMPARE(RunConverterLine(Converter() + " -y -i " + QuotePath(clip) + "  " +
                                      QuotePath(out.filePath("clip.gif")),
                                  &errors),
                 1);
        QVERIFY2(errors.contains("the video's 60 frames carry broken times"), qPrintable(errors));
        QVERIFY(!QFile::exists(out.filePath("clip.gif")));
    }

    // MPEG-TS whose times jump 47,700 s after a second: ffmpeg mends such
    // jumps, and the GIF is the two seconds the file holds.
    void gifOfATimeJumpIsTheFramesHeld() {
        QTemporaryDir out;
        const QString timed = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(timed, 2, {160, 120}, 30));
        const QString jump = out.filePath("jump.ts");
        QVERIFY(RunFfmpeg({"-i", timed, "-vf", "setpts=PTS+gte(N\\,30)*47700/TB", "-fps_mode", "passthrough",
                           "-c:v", "libx264", "-bf", "0", jump}));
        QVERIFY(ProbeDuration(jump) > 47000);
        const QString gif = out.filePath("jump.gif");
        QString errors;
        QVERIFY2(
            RunConverterLine(Converter() + " -y -i " + QuotePath(jump) + "  " + QuotePath(gif), &errors) == 0,
            qPrintable(errors));
        const QList<ShownFrame> frames = GifFrames(gif);
        QVERIFY2(frames.size() >= 55 && frames.size() <= 62, qPrintable(QString::number(frames.size())));
        const QString off = FrameOffItsMoment(frames, QSize(160, 120), 30);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // One frame of the input may stand for many of the GIF's, over a pause
    // in its times: a stop is heeded between those too.
    void gifFramesStopInAPause() {
        QTemporaryDir out;
        const QString timed = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(timed, 3, {160, 120}, 30));
        const QString paused = out.filePath("paused.mkv");
        QVERIFY(RunFfmpeg({"-i", timed, "-an", "-vf", "setpts=PTS+gte(N\\,45)*9/TB", "-fps_mode",
                           "passthrough", "-c:v", "libx264", "-bf", "0", paused}));
        const int sink = ::open("/dev/null", O_WRONLY);
        QVERIFY(sink >= 0);
        // A stop asked once 3 s of the GIF are made, in the pause.
        bool asked = false;
        int framesAfterStop = 0;
        const converter::DecodeResult result = converter::GifFramesToPipe(
            paused.toStdString(), "", "30", sink,
            [&](double seconds) {
                framesAfterStop += asked;
                asked = asked || seconds > 3;
            },
            [&] { return asked; });
        ::close(sink);
        QCOMPARE(result.outcome, converter::DecodeOutcome::Stopped);
        QVERIFY2(framesAfterStop <= 1, qPrintable(QString::number(framesAfterStop)));
    }

    // A drawn screen (flat panels, a box sliding over them, text being
    // typed), recorded without loss: every GIF frame shows its moment's
    // colours exactly where the palette has room for them, as the viewer
    // draws it. A palette colour that is a level off shows as a tint over a
    // whole panel.
    void gifOfADrawnScreenKeepsItsColoursExact() {
        QTemporaryDir out;
        const QString clip = out.filePath("screen.mkv");
        QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "color=c=0xf4f4f4:s=160x120:r=25:d=2", "-vf",
                           "drawbox=x=0:y=0:w=160:h=14:color=0x2b579a:t=fill,drawbox=x=0:y=14:w=36:h=106:"
                           "color=0xe6e6e6:t=fill,"
                           "drawbox=x=44:y=24:w=108:h=60:color=white:t=fill,drawbox=x=44:y=24:w=108:h=60:"
                           "color=0xb0b0b0:t=1,"
                           "drawtext=text='%{eif\\:n*2\\:d} typed':x=48:y=30:fontsize=12:fontcolor=0x202020,"
                           "drawbox=x='44+mod(t*50\\,100)':y=90:w=24:h=12:color=0xe81123:t=fill",
                           "-c:v", "ffv1", "-pix_fmt", "bgr0", clip}));
        const QString raw = out.filePath("screen.rgb");
        QVERIFY(RunFfmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}));
        QFile rawFile(raw);
        QVERIFY(rawFile.open(QIODevice::ReadOnly));
        const QByteArray source = rawFile.readAll();
        const int frameBytes = 160 * 120 * 3;
        QCOMPARE(source.size(), 50 * frameBytes);
        const QString gif = out.filePath("screen.gif");
        QCOMPARE(RunConverterLine(Converter() + " -y -i " + QuotePath(clip) + "  " + QuotePath(gif)), 0);
        const QList<ShownFrame> shown = GifFrames(gif);
        QVERIFY(shown.size() > 10);
        qint64 exact = 0, all = 0;
        for (const ShownFrame& frame : shown) {
            const int k = qRound(frame.at * 25);
            QVERIFY(k < 50);
            const QImage picture = frame.picture.convertToFormat(QImage::Format_RGB888);
            const uchar* s = reinterpret_cast<const uchar*>(source.constData()) + k * frameBytes;
            for (int y = 0; y < 120; ++y) {
                const uchar* line = picture.constScanLine(y);
                for (int x = 0; x < 160 * 3; x += 3, ++all)
                    exact += std::equal(line + x, line + x + 3, s + y * 160 * 3 + x);
            }
        }
        QVERIFY2(exact >= all * 99 / 100,
                 qPrintable(QStringLiteral("%1% of the pixels exact")
                                .arg(100.0 * double(exact) / double(all), 0, 'f', 1)));
    }

    // The iPhone's own Live Photo movie (variable frame rate, 1440x1080, with
    // sound and metadata tracks) becomes a GIF as long as the movie, whose
    // frames are the movie's frames, in order.
    void gifOfAnIphoneLivePhoto() {
        const QString movie = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/train.mov";
        QVERIFY2(QFile::exists(movie), qPrintable("no fixture at " + movie));
        QTemporaryDir out;
        const QString gif = GifPathFor(out.path(), movie);
        QCOMPARE(RunConverterLine(GifCommand(BinDir(), movie, " -s 360x270 ", gif)), 0);
        const QList<ShownFrame> shown = GifFrames(gif);
        QVERIFY(shown.size() >= 8);
        int total = 0; // in milliseconds
        for (const ShownFrame& frame : shown) {
            QVERIFY(frame.delay >= 20);
            total += frame.delay;
        }
        const double movieSeconds = ProbeDuration(movie);
        QVERIFY2(qAbs(total / 1000.0 - movieSeconds) <= 0.1,
                 qPrintable(
                     QStringLiteral("%1 s of GIF for %2 s of movie").arg(total / 1000.0).arg(movieSeconds)));

        // The movie's frames at the GIF's size, each GIF frame matched with the closest.
        QVERIFY(RunFfmpeg({"-i", movie, "-vf", "scale=360:270:flags=lanczos", "-fps_mode", "passthrough",
                           out.filePath("source%03d.png")}));
        QList<QImage> sources;
        for (int k = 1;
             QFile::exists(out.filePath(QStringLiteral("source%1.png").arg(k, 3, 10, QLatin1Char('0')))); ++k)
            sources << QImage(out.filePath(QStringLiteral("source%1.png").arg(k, 3, 10, QLatin1Char('0'))))
                           .convertToFormat(QImage::Format_RGB888);
        QVERIFY(sources.size() >= 8);
        const auto meanError = [](const QImage& a, const QImage& b) {
            double sum = 0;
            for (int y = 0; y < a.height(); ++y) {
                const uchar* p = a.constScanLine(y);
                const uchar* q = b.constScanLine(y);
                for (int x = 0; x < a.width() * 3; ++x)
                    sum += qAbs(int(p[x]) - int(q[x]));
            }
            return sum / (a.width() * a.height() * 3);
        };
        int previous = -1;
        for (const ShownFrame& frame : shown) {
            const QImage picture = frame.picture.convertToFormat(QImage::Format_RGB888);
            QCOMPARE(picture.size(), QSize(360, 270));
            int best = 0;
            double bestError = 1e9;
            for (int k = 0; k < sources.size(); ++k) {
                const double error = meanError(picture, sources[k]);
                if (error < bestError) {
                    bestError = error;
                    best = k;
                }
            }
            QVERIFY2(bestError < 4,
                     qPrintable(QStringLiteral("the frame at %1 s is %2 away from every frame of "
                                               "the movie")
                                    .arg(frame.at)
                                    .arg(bestError)));
            QVERIFY2(best >= previous,
                     qPrintable(QStringLiteral("the frame at %1 s goes back").arg(frame.at)));
            previous = best;
        }
    }

    // Camcorders write MPEG-TS (.mts, .m2ts), whose streams ffprobe lists
    // once more for their program; the GIF's rate must still be read right.
    void gifOfAnMpegTsClip() {
        QTemporaryDir out;
        const QString clip = out.filePath("camcorder.mts");
        QVERIFY(MakeTimedClip(clip, 2, {160, 120}, 25, 25));
        const QString gif = out.filePath("camcorder.gif");
        QString errors;
        QCOMPARE(RunConverterLine(GifCommand(BinDir(), clip, " -s 80x60 ", gif), &errors), 0);
        QCOMPARE(ProbeSize(gif), QSize(80, 60));
        const QList<ShownFrame> shown = GifFrames(gif);
        QCOMPARE(shown.size(), 50);
        QCOMPARE(shown.front().delay, 40);
    }
};

QUORVANE_TEST_MAIN(TestGif, QCoreApplication)
#include "tst_gif.moc"
