// The real Report.exe on small generated clips and the phones' own files:
// the preview frame, pictures a second, the Live Photo pair, the join; and
// how it fails, stops and keeps earlier files.
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/Platform/CommandLine.h"
#include "core/UnitBasicLib.h"
#include "module/Av1Headers.h"
#include "module/LibavSupport.h"
#include "module/MediaProbe.h"
#include "module/Screenshots.h"
#include "plan/Plan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <csignal>
#include <memory>

#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The converter's temporary files left in a folder.
QStringList Leftovers(const QString& folder) {
    // Two patterns, as there are two shapes of name: one that carries the output's own name, such
    // as .four.quorvane-1-Ab12Cd.gif, and one that begins with the mark itself, such as
    // .quorvane-rewrite-1-Ab12Cd. Both start with a dot, so QDir::Hidden is needed or the list
    // would be empty and the checks on it would prove nothing. QDir::Files leaves folders out, so
    // the folder in which a series of pictures is gathered is not seen here. A folder that does
    // not exist gives an empty list.
    return QDir(folder).entryList({".*.quorvane-*", ".quorvane-*"}, QDir::Files | QDir::Hidden);
}

// Tells three states apart for the tests that wait on it: -1 when there is no temporary file yet,
// 0 when one is there but still empty, and more than 0 once bytes have been written. Waiting for
// more than 0 therefore means the result has been begun. With several leftovers, the first by name
// is measured.
qint64 LeftoverSize(const QString& folder) {
    const QStringList left = Leftovers(folder);
    return left.isEmpty() ? -1 : QFileInfo(folder + u'/' + left.first()).size();
}

// Holds a running converter still, every thread of it, while a test acts on
// what it has begun, so that a quick conversion cannot end first; it goes on
// when this ends. A signal sent meanwhile is taken as it goes on.
class Held {
public:
    // The process must be running: QProcess::processId() is 0 for one that is not, and kill() with
    // 0 signals the caller's own process group, the test included. SIGSTOP cannot be caught or
    // ignored, so the converter needs no part in this. It reaches that one process and not the
    // children it may have started.
    explicit Held(const QProcess& process) : m_pid(pid_t(process.processId())) { ::kill(m_pid, SIGSTOP); }
    // As a destructor this also runs when a QVERIFY or QCOMPARE returns from the middle of the
    // block, so a failed check does not leave a stopped process that nothing wakes. The waits for
    // its end have no time limit and must come after the block that holds it, or they would wait
    // for good.
    ~Held() { ::kill(m_pid, SIGCONT); }
    // A copy would send SIGCONT when the first of the two ends, and let the converter go on while
    // the other still counts on it being held.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    // Taken once when the object is made, so that the process stopped is the one continued.
    pid_t m_pid;
};

// SVT-AV1 in its hierarchy of layers, whose upper frames fill no reference
// slot.
const QStringList SvtAv1{"-c:v", "libsvtav1", "-preset", "10"};

} // namespace

// Each private slot is a test, and one with a partner named with _data runs once for every row of
// that table. QVERIFY and QCOMPARE return from the function they stand in when they fail, so
// cleaning up is left to destructors: the temporary folders, the held processes, and QProcess,
// which kills a process still running when it goes. The rows share the two clips below; a test
// that counts what is in a folder makes a folder of its own for it.
class TestConverter : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object and is removed with it. Several tests write into it, so the
    // names they use there must not clash.
    QTemporaryDir dir;
    QString clip4;  // 4 s, 160x120
    QString clip12; // 12 s, 160x120
    // The folder of the converter as the command builders take it. Tests that want another
    // converter hand the builders its folder instead, written with its closing slash.
    QString app() const { return BinDir(); }

private slots:
    // Qt Test calls this once before the other tests, and runs none of them if a check here fails,
    // so they may take both clips as there. The clips are read and never written afterwards: a
    // test that puts a clip at risk, or needs it under another name, copies it first. The space in
    // the first name makes the command lines that use it depend on right quoting.
    void initTestCase() {
        clip4 = dir.filePath("four seconds.mp4");
        clip12 = dir.filePath("twelve.mp4");
        QVERIFY(MakeClip(clip4, 4));
        QVERIFY(MakeClip(clip12, 12));
    }

    // ---- the real converter

    void previewFrameLoadsAtSourceSize() {
        // The last argument of PreviewFrameCommand becomes the name of the picture, so 0 gives
        // 0.jpg. It is no moment in the clip: the motion photo test passes 1, gets 1.jpg, and
        // still expects the frame at 0 s.
        const QString frame = dir.filePath("0.jpg");
        QCOMPARE(RunConverterLine(PreviewFrameCommand(app(), clip4, dir.path(), 0)), 0);
        // Read through QImageReader and not straight into a QImage, since the reader can say why a
        // picture does not load.
        QImageReader reader(frame);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(160, 120));
    }

    // A still and a preview frame are the frame on the screen at their
    // moment, by the pictures module (decoding from the keyframe before it
    // alone) as by ffmpeg: upright, of even sides, one picture each.
    void pictureAtAMomentIsItsFrame_data() {
        // "at" is the moment asked for and "shown" the time that the marks in the picture must
        // give. They differ when the moment falls between two frames, as the picture wanted is
        // then the next frame.
        QTest::addColumn<bool>("module");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("shown");
        for (const bool module : {true, false}) {
            const char* way = module ? "module" : "ffmpeg alone";
            QTest::addRow("still on a frame, %s", way) << module << "still" << 2.0 << 2.0;
            // At 30 frames a second, frame 60 is at 2.0 s and frame 61 at 2.0333 s. For 2.01 s the
            // answer is the first frame at or after the moment, frame 61, hence 2.0 + 1/30. The
            // rows at 6.01 s work the same way with frames 180 and 181.
            QTest::addRow("still between frames, %s", way) << module << "still" << 2.01 << 2.0 + 1 / 30.0;
            // With a keyframe every 120 frames they stand at 0, 4 and 8 s. Moment 7.5 is frame
            // 225, so decoding has to begin at frame 120 and pass 105 frames on the way.
            QTest::addRow("still far from a keyframe, %s", way) << module << "still" << 7.5 << 7.5;
            QTest::addRow("still of a turned, odd video, %s", way) << module << "turned" << 1.5 << 1.5;
            // Frames before the moment that nothing refers to are skipped.
            QTest::addRow("still after B-frames, H.264, %s", way) << module << "h264 b-frames" << 7.5 << 7.5;
            QTest::addRow("still between B-frames, HEVC, %s", way)
                << module << "hevc b-frames" << 6.01 << 6.0 + 1 / 30.0;
            // AV1's upper layers fill no reference slot.
            QTest::addRow("still between AV1's layers, %s", way)
                << module << "av1 layers" << 6.01 << 6.0 + 1 / 30.0;
            QTest::addRow("preview frame, %s", way) << module << "preview" << 0.0 << 0.0;
        }
    }
    void pictureAtAMomentIsItsFrame() {
        QFETCH(bool, module);
        QFETCH(QString, kind);
        QFETCH(double, at);
        QFETCH(double, shown);
        QTemporaryDir out;
        // A keyframe every 4 s; the turned one 161x121, turned a quarter.
        const QString clip = SharedClip(
            kind == "av1 layers"                            ? "timed " + kind + ".mp4"
            : kind == "turned" || kind.contains("b-frames") ? "timed " + kind + ".mov"
                                                            : "timed long gop.mp4",
            [&](const QString& path) {
                if (kind == "av1 layers")
                    return MakeTimedClip(path, 9, {160, 120}, 30, 120, SvtAv1);
                if (kind == "h264 b-frames")
                    return MakeTimedClip(path, 9, {160, 120}, 30, 120, {"-preset", "medium", "-bf", "3"});
                if (kind == "hevc b-frames")
                    return MakeTimedClip(path, 9, {160, 120}, 30, 120,
                                         {"-c:v", "libx265", "-preset", "fast", "-x265-params",
                                          "bframes=4:b-pyramid=1:log-level=none", "-tag:v", "hvc1"});
                // What is left after the named encodings: the plain clip for "still" and
                // "preview", with its keyframes 4 s apart.
                if (kind != "turned")
                    return MakeTimedClip(path, 9, {160, 120}, 30, 120);
                // In 4:4:4, which odd sides may have.
                const QString plain = path + ".mp4";
                // Made in two steps, since the crop to 161x121 needs the frames encoded, while the
                // rotation is written as the finished stream is copied. The marks of time are
                // drawn at 162x122 first, and the crop takes one column and one row off the far
                // edges.
                return MakeTimedClip(plain, 3, {162, 122}, 30, 0,
                                     {"-vf", "crop=161:121:0:0", "-pix_fmt", "yuv444p"}) &&
                       RunFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
            });
        QVERIFY(!clip.isEmpty());
        // ConverterAlone puts its converter into a folder under "out", so "out" has to live until
        // the run is over.
        const QString converter = module ? Converter() : ConverterAlone(out);
        const QString picture = out.filePath(kind == "preview" ? "0.jpg" : "ouput.jpg");
        // The preview's line asks for ten pictures of one second, written as mjpeg into a single
        // file. ffmpeg by itself would put them one after another there, which is why the number
        // of pictures in the file is counted further down. A still's line leaves the count to the
        // converter.
        const QStringList args = kind == "preview"
                                     ? QStringList{"-i",       clip,       "-y", "-ss", "00:00:00", "-t",
                                                   "00:00:01", "-vframes", "10", "-f",  "mjpeg",    picture}
                                     : QStringList{"-ss", QString::number(at), "-y", "-i", clip, picture};
        int code = -1;
        const QString errors = RunTool(converter, args, &code);
        QVERIFY2(code == 0, qPrintable(errors));
        const QImage image(picture);
        // The turned clip is 161x121, so upright it is 121x161, and with each side taken down to
        // an even number 120x160. The others keep their 160x120.
        QCOMPARE(image.size(), kind == "turned" ? QSize(120, 160) : QSize(160, 120));
        // The turned clip's moment is read with the picture turned back.
        const QImage upright = kind == "turned" ? image.transformed(QTransform().rotate(90)) : image;
        // Frames are 1/30 s, about 0.033 s, apart, so a tolerance of 0.005 s accepts the right
        // frame alone and fails for either neighbour.
        QVERIFY2(qAbs(TimeShown(upright) - shown) < 0.005, qPrintable(QString::number(TimeShown(upright))));
        // One picture, whole: a JPEG's start and end once each.
        const QByteArray bytes = ReadAll(picture);
        // Every JPEG begins with FF D8 followed by the FF of its next marker. Ten pictures in a
        // row would count 10 here, and a picture cut off would lack the FF D9 that must be its
        // last two bytes.
        QCOMPARE(bytes.count(QByteArray("\xFF\xD8\xFF", 3)), 1);
        QVERIFY(bytes.endsWith(QByteArray("\xFF\xD9", 2)));
    }

    // Which AV1 units nothing refers to, as ffmpeg's own reading of their
    // headers has it, in what encoders write: SVT-AV1's layers, and
    // libaom's hidden frames shown again later.
    void av1UnitsNothingRefersToAsFfmpegReadsThem_data() {
        QTest::addColumn<QStringList>("encoding");
        QTest::newRow("SVT-AV1") << SvtAv1;
        QTest::newRow("libaom, hidden frames") << QStringList{
            "-c:v", "libaom-av1", "-cpu-used", "8", "-lag-in-frames", "19", "-auto-alt-ref", "1"};
    }
    void av1UnitsNothingRefersToAsFfmpegReadsThem() {
        QFETCH(QStringList, encoding);
        QTemporaryDir out;
        const QString clip = out.filePath("timed.mp4");
        // Three seconds at 30 frames a second with a keyframe every 60, so that the units come
        // from more than one group of pictures.
        QVERIFY(MakeTimedClip(clip, 3, {160, 120}, 30, 60, encoding));
        // ffmpeg's reading: a unit whose frame headers all give no slots.
        QProcess trace;
        // The stream is copied through the trace_headers filter, so the headers are printed as the
        // encoder wrote them and nothing is decoded or encoded again. Just the video is mapped, as
        // packets of sound would add units that have no counterpart in the list they are compared
        // with.
        trace.start("ffmpeg", {"-v", "trace", "-nostdin", "-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v",
                               "trace_headers", "-f", "null", "-"});
        QVERIFY(trace.waitForFinished(-1));
        QCOMPARE(trace.exitCode(), 0);
        QStringList expected;
        const QStringList units = QString::fromUtf8(trace.readAllStandardError()).split("] Packet: ");
        // The text before the first "] Packet: " is ffmpeg's opening and belongs to no unit, so
        // the first piece is dropped.
        for (const QString& unit : units.mid(1)) {
            const int frames = unit.count(QRegularExpression("\\] Frame Header\\n"));
            const int fillNone = unit.count(QRegularExpression("refresh_frame_flags +0+ = 0\\n"));
            // "-" stands for a unit that nothing refers to, "r" for the rest. One unit may hold
            // several frames, a hidden one among them, and a single frame that fills a slot makes
            // it "r": three headers of which two give zero flags are "r". So is a unit with no
            // frame header, and one whose header does not write the flags at all, since fillNone
            // then stays below frames. Doubt thus falls on the side of keeping the unit.
            expected << (frames > 0 && fillNone == frames ? "-" : "r");
        }
        // Ours.
        AVFormatContext* format = nullptr;
        // On failure avformat_open_input frees the context itself and leaves the pointer null, so
        // it is right that the owner below is made after this check.
        QCOMPARE(avformat_open_input(&format, clip.toUtf8().constData(), nullptr, nullptr), 0);
        // Closes the file however the test ends, also when one of the checks below returns early.
        // The deleter works on its own copy of the pointer, as avformat_close_input takes the
        // address and sets it to null.
        const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closed(
            format, [](AVFormatContext* f) { avformat_close_input(&f); });
        QCOMPARE(avformat_find_stream_info(format, nullptr), 0);
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        QVERIFY(video >= 0);
        const AVCodecParameters* par = format->streams[video]->codecpar;
        // AV1's frame headers can be read only with the sequence header known, and an MP4 keeps
        // that in the stream's extradata. The object is kept for the whole loop and given the
        // video's units in the order of the file, none left out.
        converter::Av1References av1(par->extradata, size_t(par->extradata_size));
        QStringList read;
        AVPacket* pkt = av_packet_alloc();
        // The loop ends at the end of the file and on a read error alike. A read cut short would
        // give fewer letters than ffmpeg's list and so fail the comparison.
        while (av_read_frame(format, pkt) >= 0) {
            if (pkt->stream_index == video)
                read << (av1.unreferenced(pkt->data, size_t(pkt->size)) ? "-" : "r");
            // Done for packets of other streams as well: av_read_frame hands over a reference with
            // each packet, which would otherwise not be given back.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        // Compared as one string of letters, so a failure prints both patterns and shows at which
        // unit they part.
        QCOMPARE(read.join(""), expected.join(""));
        // Two lists of nothing but "r" would agree and prove nothing. Of SVT-AV1's units at least
        // a fifth must be free of references, 18 if the 90 frames come as 90 units. libaom's row
        // has no such floor.
        if (encoding == SvtAv1)
            QVERIFY(read.count("-") >= read.size() / 5);
    }

    // Twelve seconds give the pictures 1 to 12. The loop finds gaps, the look for number 13 finds
    // one too many, and the count of files finds anything else that was left in the folder.
    void screenshotsOnePerSecondWithoutGaps() {
        QTemporaryDir shots;
        QCOMPARE(RunConverterLine(ScreenshotCommand(app(), clip12, shots.path())), 0);
        for (int i = 1; i <= 12; ++i)
            QVERIFY2(QFile::exists(ScreenshotPath(shots.path(), i)), qPrintable(QString::number(i)));
        QVERIFY(!QFile::exists(ScreenshotPath(shots.path(), 13)));
        QCOMPARE(QDir(shots.path()).entryList(QDir::Files).size(), 12);
    }

    // A join at the movies' own size, and at a custom size, an odd one made
    // the even size below, which the converter says.
    void joinSumsTheDurations_data() {
        // "sizeOption" is put into the join's line as it stands, so it carries its own spaces, and
        // a single space means no size. An empty "says" means that the converter must print
        // nothing at all.
        QTest::addColumn<QString>("sizeOption");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("says");
        QTest::newRow("own size") << " " << QSize(160, 120) << "";
        QTest::newRow("an odd custom size")
            << " -s 375x667 " << QSize(374, 666)
            << "output.mov is made 374x666, not 375x667: its video takes even sizes alone";
    }
    void joinSumsTheDurations() {
        QFETCH(QString, sizeOption);
        QFETCH(QSize, size);
        QFETCH(QString, says);
        QTemporaryDir out;
        // Names chosen for what they do to a join list: an apostrophe, which is also the list's
        // quoting mark, spaces, a dash outside ASCII and an umlaut. JoinListLine has to write them
        // so that they are read back unchanged, and the list goes out in UTF-8.
        const QString a = out.filePath("Tom's first clip.mp4");
        const QString b = out.filePath("zweite Datei – ü.mp4");
        QVERIFY(MakeClip(a, 2));
        QVERIFY(MakeClip(b, 3));
        QFile list(out.filePath("sourcefile.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The lines end in CR LF, as a text file from Windows has them, so the carriage return
        // must not be taken for a part of the name.
        list.write((JoinListLine(a) + "\r\n" + JoinListLine(b) + "\r\n").toUtf8());
        // Closing writes out what QFile still buffers. Without it the converter could find an
        // empty or a partial list.
        list.close();
        QString errors;
        QCOMPARE(RunConverterLine(JoinCommand(app(), out.path(), sizeOption), &errors), 0);
        // Both halves check the same stream. With nothing to say it must be empty, so a warning
        // that creeps into an ordinary join fails the first row.
        QVERIFY2(says.isEmpty() ? errors.isEmpty() : errors.contains(says), qPrintable(errors));
        // 2 s and 3 s make 5 s. The 0.2 s allows for the lengths of frames and sound packets at
        // the seam, and is far less than either clip, so a join that left one out fails.
        QVERIFY(qAbs(ProbeDuration(out.filePath("output.mov")) - 5.0) < 0.2);
        QCOMPARE(ProbeSize(out.filePath("output.mov")), size);
    }

    // Each row gives the locale the lines are built under, the index and the length passed to the
    // builder, and the size expected of the clip and of the photo. With index 0 and a length of 3
    // the start would fall before the video, and the clip must still come out 3 s long.
    void clipAndPhoto_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("sizeOption");
        QTest::addColumn<QSize>("size");
        QTest::newRow("middle of the video") << "C" << 2 << "2"
                                             << " " << QSize(160, 120);
        QTest::newRow("negative start") << "C" << 0 << "3"
                                        << " " << QSize(160, 120);
        QTest::newRow("comma times") << "de_DE" << 3 << "1"
                                     << " " << QSize(160, 120);
        QTest::newRow("custom size") << "C" << 2 << "2"
                                     << " -s 80x60 " << QSize(80, 60);
    }
    void clipAndPhoto() {
        QFETCH(QString, locale);
        QFETCH(int, index);
        QFETCH(QString, length);
        QFETCH(QString, sizeOption);
        QFETCH(QSize, size);
        QTemporaryDir out;
        const LivePhotoTarget target = LivePhotoTargetFor(1, QString(), out.path());
        QStringList lines;
        {
            // The locale is changed just while the lines are built, which is where numbers become
            // text. The block ends before anything is run, so the converter meets comma times in
            // its arguments while the test's own reading and printing of numbers is back to
            // normal.
            ScopedLocale scoped(locale);
            lines = EasyLivePhotoCommands(app(), clip12, length, index, 1.0f, sizeOption, target);
        }
        // The clip and the photo come from separate lines, run in the order the builder gives
        // them. Each must succeed before the next is started.
        for (const QString& line : lines) {
            QString errors;
            QCOMPARE(RunConverterLine(line, &errors), 0);
        }
        QVERIFY(qAbs(ProbeDuration(target.clipPath()) - length.toDouble()) < 0.15);
        QCOMPARE(ProbeSize(target.clipPath()), size);
        QImageReader reader(target.photoPath());
        // The format is asked before the picture is read, and is found from the file's contents.
        // The count of 1 shows that the still did not become a series inside one file.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.imageCount(), 1);
        QCOMPARE(reader.read().size(), size);
    }

    // The start, the end and the still's moment are given as text. From 2.5 s to 5.5 s the clip is
    // 3.0 s long, and the still at 4 s lies within it.
    void advancedPair() {
        QTemporaryDir out;
        const LivePhotoTarget target = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : AdvancedLivePhotoCommands(app(), clip12, "2.5", "5.5", "4", target))
            QCOMPARE(RunConverterLine(line), 0);
        QVERIFY(qAbs(ProbeDuration(target.clipPath()) - 3.0) < 0.15);
        QVERIFY(!QImage(target.photoPath()).isNull());
    }

    void refusesToOverwriteAnInput() {
        QTemporaryDir out;
        const QString source = out.filePath("keep me.mp4");
        // A copy, since the test tries to destroy it, and clip4 is needed whole by the other
        // tests.
        QFile::copy(clip4, source);
        const QByteArray before = ReadAll(source);
        QString errors;
        // Input and output are the same path. With -y on the line ffmpeg's own question about
        // overwriting is answered in advance, so the refusal must come from the comparison of the
        // two.
        QVERIFY(RunConverterLine(Converter() + " -ss 1 -y -i " + QuotePath(source) + " " + QuotePath(source),
                                 &errors) != 0);
        QVERIFY2(errors.contains("input"), qPrintable(errors));

        // Through a join list too.
        QFile list(out.filePath("sourcefile.txt"));
        list.open(QIODevice::WriteOnly);
        list.write(JoinListLine(source).toUtf8() + "\r\n");
        list.close();
        // Here the video that would be overwritten is named inside the list and nowhere among the
        // inputs on the line, so the converter has to look into the list to see it.
        QVERIFY(RunConverterLine(Converter() + " -y -f concat -i " + QuotePath(list.fileName()) + " " +
                                 QuotePath(source)) != 0);

        // Compared after both attempts and byte for byte, so neither may have touched the source,
        // not even by opening it for writing.
        QCOMPARE(ReadAll(source), before);
    }

    void missingFfmpegExitsWith127() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A folder that does not exist, as the whole of PATH, hides any ffmpeg on the machine. The
        // converter itself is started by its path and needs no PATH to be found.
        env.insert("PATH", dir.filePath("nowhere"));
        p.setProcessEnvironment(env);
        p.start(Converter(), {"-y", "-i", clip4, dir.filePath("x.mov")});
        QVERIFY(p.waitForFinished(-1));
        // 127 is what a shell gives for a command it cannot find. The next test relies on it
        // staying apart from the codes of an ffmpeg that did run.
        QCOMPARE(p.exitCode(), 127);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).trimmed().split(u'\n');
        // One line and no more, naming the program that is missing: whoever reads it should not
        // have to search for the reason.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains("ffmpeg"));
    }

    void failuresKeepFfmpegsExitCode() {
        QString errors;
        const int code = RunConverterLine(Converter() + " -y -i " + QuotePath(dir.filePath("missing.mp4")) +
                                              " " + QuotePath(dir.filePath("y.mov")),
                                          &errors);
        // Any failure code but 127 will do, because ffmpeg ran and failed by itself. The text must
        // give a reason without the block of version and build settings that ffmpeg prints at its
        // start.
        QVERIFY(code != 0 && code != 127);
        QVERIFY(!errors.isEmpty());
        QVERIFY(!errors.contains("ffmpeg version")); // no banner
    }

    // ---- only whole results reach the output folder

    void stoppedConverterLeavesTheEarlierFile_data() {
        // The kind picks the output's name and the line; the signal is sent once writing has
        // begun. SIGTERM can be caught and answered with tidying up, SIGKILL cannot, so the two
        // are judged differently at the end.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        QTest::newRow("Live Photo clip, stopped") << "clip" << SIGTERM;
        QTest::newRow("Live Photo clip, killed outright") << "clip" << SIGKILL;
        QTest::newRow("join, stopped") << "join" << SIGTERM;
        QTest::newRow("GIF, stopped") << "gif" << SIGTERM;
    }
    void stoppedConverterLeavesTheEarlierFile() {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        QTemporaryDir out;
        const QString final = out.filePath(kind == "clip"  ? "ouput.mov"
                                           : kind == "gif" ? "twelve.gif"
                                                           : "output.mov");
        const QByteArray earlier = "an earlier good result";
        // No video at all, so the bytes cannot match anything a conversion makes, and the
        // comparison at the end tells an untouched file from a new one.
        WriteAll(final, earlier);
        QStringList args;
        if (kind == "clip") {
            // Work heavy enough to be still running when the signal arrives: 50 s of generated
            // 640x480 video, a GIF blown up from 160x120 to 1280x960, or 24 s joined at 640x480.
            // The first and the last are also given x264's slowest common preset.
            args = {"-ss", "0", "-t", "50", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=60"};
        } else if (kind == "gif") {
            args = {"-y", "-i", clip12, "-s", "1280x960"};
        } else {
            const QString list = out.filePath("sourcefile.txt");
            WriteAll(list, (JoinListLine(clip12) + "\r\n" + JoinListLine(clip12) + "\r\n").toUtf8());
            args = {"-y", "-f", "concat", "-i", list, "-s", "640x480"};
        }
        QProcess p;
        const QStringList slowly = {"-c:v", "libx264", "-preset", "veryslow"};
        // The encoder's options belong to H.264 and would be wrong for a GIF. The output comes
        // last, after the options that apply to it.
        p.start(Converter(), args + (kind == "gif" ? QStringList() : slowly) + QStringList{final});
        QVERIFY(p.waitForStarted());
        // ffmpeg has begun writing the result.
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(out.path()) > 0, Patience);
        ::kill(pid_t(p.processId()), signal);
        // Waits without a limit. The signal has been sent, and a converter that does not react
        // shows itself through the test runner's own time limit.
        QVERIFY(p.waitForFinished(-1));
        if (signal != SIGKILL) {
            // Stopped, whatever ffmpeg's own exit code was.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            // The shell's way of writing "ended by a signal", as an ordinary exit: 128 + 15 = 143
            // for SIGTERM. The status has to be NormalExit, so the converter caught the signal and
            // ended by itself.
            QCOMPARE(p.exitCode(), 128 + signal);
        }
        QCOMPARE(ReadAll(final), earlier);
        // After SIGKILL an ffmpeg may outlive the converter for a moment. The wait looks for
        // processes whose command line names this folder, since one still writing would spoil the
        // next run. That run then makes a real result, which must replace the earlier file and
        // take the leftovers with it.
        if (signal == SIGKILL) {
            // Nothing can clean up after SIGKILL; the next run for that output does.
            QTRY_VERIFY_WITH_TIMEOUT(RunTool("pgrep", {"-f", out.path()}).trimmed().isEmpty(), Patience);
            QCOMPARE(RunConverterLine(Converter() + " -ss 0 -t 1 -y -i " + QuotePath(clip4) + "  " +
                                      QuotePath(final)),
                     0);
            QVERIFY(ReadAll(final) != earlier);
        }
        // Holds for every row: a stopped converter has cleaned up by itself, and after one killed
        // outright the second run has done it.
        QCOMPARE(Leftovers(out.path()), QStringList());
    }

    // Killed outright at each step that makes a pair's file whole (each
    // rename, where strace stops it), the converter leaves files of its own
    // there and among its records; the next job of those names takes every
    // one of them away.
    void killedAnywhereInAPairLeavesNothingForLong_data() {
        QTest::addColumn<int>("step"); // of the pair's two commands
        QTest::newRow("the clip") << 0;
        QTest::newRow("the still") << 1;
    }
    void killedAnywhereInAPairLeavesNothingForLong() {
        QFETCH(int, step);
        // strace is what makes the kill land on a chosen system call. Without it the moment would
        // be left to chance, so the test is skipped and not passed.
        if (QStandardPaths::findExecutable("strace").isEmpty())
            QSKIP("stopping the converter at a step needs strace");
        QTemporaryDir out, work;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        const QStringList lines = AdvancedLivePhotoCommands(app(), clip4, "0.5", "2.5", "1.5", pair);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the converter's records into a folder of this test, where they can be listed, and
        // keeps them apart from those of other runs on the machine. Both the killed and the
        // following run get the same folder, or the second could not find what the first left.
        env.insert("QUORVANE_WORK_FOLDER", work.path());
        // Runs one line of the pair, with "before" as a program and its arguments put in front:
        // {"strace", "-f"} starts strace with -f, then the converter's path, then the converter's
        // arguments. An empty "before" starts the converter directly. A process ended by a signal
        // gives -1, so a killed run is never mistaken for a success with code 0.
        const auto run = [&](const QString& line, const QStringList& before) {
            const SplitCommand cmd = SplitCommandLine(line, Converter());
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(before.isEmpty() ? cmd.program : before.first(),
                    before.mid(1) + (before.isEmpty() ? QStringList() : QStringList{cmd.program}) +
                        cmd.arguments);
            return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        // The C library may reach the kernel through any of the three calls, depending on the
        // platform, so all three are watched.
        const QString renames = "rename,renameat,renameat2";
        int killedAt = 0;
        // Finds the number of renames by trying. If a step makes three, the runs with n = 1, 2 and
        // 3 are killed, the fourth finishes with 0 and ends the loop, and killedAt is left at 3.
        // The bound of 40 keeps a converter that fails for another reason from looping on for
        // ever.
        for (int n = 1; n < 40; ++n) {
            // The still is made as the partner of a clip, so the clip is made again before each
            // attempt and the killed run starts from a whole one.
            if (step == 1)
                QCOMPARE(run(lines[0], {}), 0);
            const int code =
                run(lines[step], {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                                  QStringLiteral("inject=%1:signal=KILL:when=%2").arg(renames).arg(n)});
            if (code == 0)
                break; // it made no n-th rename
            killedAt = n;
            // The same line once more without strace. It must succeed in spite of what the killed
            // run left, and afterwards neither the output folder nor the records may hold a
            // temporary file. The message names n, and with it the step at which the cleaning
            // failed.
            QCOMPARE(run(lines[step], {}), 0);
            QVERIFY2(Leftovers(out.path()).isEmpty(),
                     qPrintable(QString::number(n) + ": " + Leftovers(out.path()).join(u' ')));
            QVERIFY2(Leftovers(work.filePath("clips")).isEmpty(),
                     qPrintable(QString::number(n) + ": " + Leftovers(work.filePath("clips")).join(u' ')));
        }
        // Guards against a loop that tested nothing. If strace could not stop the converter, or
        // the renames went by another call, the first run would end with 0 and killedAt would
        // still be 0.
        QVERIFY(killedAt >= 2);
        int code = -1;
        // After the second step the two files must be accepted as a pair. After the first the
        // still was never made, so the same check has to answer 1.
        RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, step == 1 ? 0 : 1);
    }

    // What a converter killed outright left in a folder goes with the next
    // job in that folder, whatever that job makes.
    void aKilledJobsLeftoversGoWithAnyJobThere() {
        QTemporaryDir out;
        QProcess killed;
        killed.start(Converter(), {"-y", "-i", clip4, "-s", "320x240", out.filePath("four.gif")});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(out.path()) > 0, Patience);
        // QProcess::kill() sends SIGKILL, so the converter gets no chance to remove its temporary
        // file.
        killed.kill();
        QVERIFY(killed.waitForFinished(-1));
        // Makes sure there is something to clean. Otherwise the empty list after the second job
        // would say nothing about it.
        QVERIFY(!Leftovers(out.path()).isEmpty());
        // Another output name on purpose: the cleaning must go by the folder and not just by the
        // name of the file being made.
        QCOMPARE(RunConverterLine(GifCommand(app(), clip4, " -s 32x24 ", out.filePath("other.gif"))), 0);
        QCOMPARE(Leftovers(out.path()), QStringList());
        // Every file in the folder, hidden ones as well. The killed job's four.gif must not be
        // there either, as a result appears under its name when it is whole and not before.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"other.gif"});
    }

    void keepsFilesThatOnlyLookLikeLeftovers_data() {
        // Each name comes close to a leftover's pattern but lacks the proof that it is one, namely
        // the pid of a process that has ended. Process 1 runs as long as the system does, so a
        // name with that number belongs to a living process.
        QTest::addColumn<QString>("name");
        // The names of an older converter's temporary files, a user's file
        // named the same way, and one of a converter that still runs (pid 1).
        QTest::newRow("without a pid") << ".four.quorvane-Ab12Cd.gif";
        QTest::newRow("of a running process") << ".four.quorvane-1-Ab12Cd.gif";
        QTest::newRow("a rewrite of a running process") << ".quorvane-rewrite-1-Ab12Cd";
        QTest::newRow("a rewrite without a pid") << ".quorvane-rewrite-Ab12Cd";
    }
    void keepsFilesThatOnlyLookLikeLeftovers() {
        QFETCH(QString, name);
        QTemporaryDir out;
        WriteAll(out.filePath(name), "the user's own");
        // The output is four.gif, so its own temporary files share the beginning ".four.quorvane-"
        // with two of the rows. These are the files the cleaning looks at most closely, and they
        // must survive with their contents unchanged.
        QCOMPARE(RunConverterLine(GifCommand(app(), clip4, " -s 32x24 ", out.filePath("four.gif"))), 0);
        QCOMPARE(ReadAll(out.filePath(name)), QByteArray("the user's own"));
    }

    void outputFolderRemovedMidJobSaysSo() {
        QTemporaryDir out;
        const QString folder = out.filePath("results");
        // A folder inside the temporary one, so that the test can take it away while "out" itself
        // stays.
        QVERIFY(QDir().mkpath(folder));
        QProcess p;
        p.start(Converter(), {"-y", "-i", clip4, "-s", "320x240", folder + "/four.gif"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(folder) > 0, Patience);
        {
            // Held from before the removal until after it, so the converter cannot complete its
            // file in between. It finds the folder gone when it goes on at the end of the block.
            const Held held(p);
            QVERIFY(QDir(folder).removeRecursively());
        }
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 1);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(errors.contains("the folder " + folder + " was removed"), qPrintable(errors));
        // That nothing was written would be true as well, but it is a consequence. The message has
        // to name the folder's removal as the cause.
        QVERIFY(!errors.contains("wrote nothing"));
    }

    void twoConvertersWritingOneOutput() {
        // The second is started while the first writes, and must not take
        // the first's temporary file for a leftover.
        QTemporaryDir out;
        // Both converters are given this one path. The sizes, 320x240 and 32x24, tell afterwards
        // which of them wrote the file.
        const QString final = out.filePath("four.gif");
        QProcess first;
        first.start(Converter(), {"-y", "-i", clip4, "-s", "320x240", final});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(out.path()) > 0, Patience);
        {
            // While the first is held with its temporary file begun, the second runs from start to
            // end, its cleaning included. The size read inside the block shows that the second's
            // result is in place before the first goes on.
            const Held held(first);
            QCOMPARE(RunConverterLine(GifCommand(app(), clip4, " -s 32x24 ", final)), 0);
            QCOMPARE(ProbeSize(final), QSize(32, 24));
        }
        QVERIFY(first.waitForFinished(-1));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 first.readAllStandardError().constData());
        // The one that finishes last wins, and its file is whole: the first converter's result has
        // replaced the second's, and its temporary file was still there to be put in place.
        QCOMPARE(ProbeSize(final), QSize(320, 240));
        QCOMPARE(Leftovers(out.path()), QStringList());
    }

    // The first two rows run out of room during the encoding. The last two are measured so that
    // the disk fills at a chosen later step.
    void fullDiskLeavesTheEarlierFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("GIF") << "gif";
        QTest::newRow("join") << "join";
        QTest::newRow("room for the clip, not for the Live Photo data") << "tagging";
        QTest::newRow("room for the clip's frames, not for its end") << "trailer";
    }
    void fullDiskLeavesTheEarlierFile() {
        QFETCH(QString, kind);
        // The clip that the tagging row makes, measured on an ordinary disk.
        QTemporaryDir measure;
        const QString clipLine = " -ss 0 -t 3 -y -i " + QuotePath(clip4) + "   ";
        // Makes the very clip that the last two rows will make, so its size can be taken as the
        // measure for their disks.
        QCOMPARE(RunConverterLine(Converter() + clipLine + QuotePath(measure.filePath("ouput.mov"))), 0);
        const qint64 clipSize = QFileInfo(measure.filePath("ouput.mov")).size();

        // The division by 1024 turns bytes into the unit SmallDisk takes. For a clip of 200,000
        // bytes "tagging" gets 292: the finished clip fits, but not a second copy beside it that
        // carries the added data. "trailer" gets 185, which is 95% of the clip, so the frames
        // mostly go in and the end does not. The other rows get 64, too little for their output.
        SmallDisk disk(kind == "tagging"   ? int(clipSize * 3 / 2 / 1024)
                       : kind == "trailer" ? int(clipSize * 19 / 20 / 1024)
                                           : 64);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        const QString final = disk.path() + (kind == "gif" ? "/four.gif" : "/ouput.mov");
        const QByteArray earlier = "earlier";
        WriteAll(final, earlier);
        QString line;
        // The join's list is kept off the small disk, so that it takes none of the room and does
        // not show up as a file there.
        QTemporaryDir lists;
        if (kind == "gif") {
            line = Converter() + " -y -i " + QuotePath(clip4) + "   " + QuotePath(final);
        } else if (kind == "join") {
            const QString list = lists.filePath("sourcefile.txt");
            WriteAll(list, (JoinListLine(clip12) + "\r\n" + JoinListLine(clip4) + "\r\n").toUtf8());
            line = Converter() + " -y -f concat -i  " + QuotePath(list) + "  " + QuotePath(final);
        } else {
            line = Converter() + clipLine + QuotePath(final);
        }
        QString errors;
        QVERIFY(RunConverterLine(line, &errors) != 0);
        // The reason, as the window shows it: the converter's last lines.
        const QStringList lines = errors.trimmed().split(u'\n');
        // Just the last two lines count, so the reason may not be buried under later messages.
        // qMax keeps the start at 0 when there are fewer than two lines.
        QVERIFY2(lines.mid(qMax(0, lines.size() - 2)).join(u'\n').contains("No space left on device"),
                 qPrintable(errors));
        // The earlier file was already on the full disk. That it is unchanged shows the new data
        // never went into it, and the empty list of leftovers shows that the room was given back.
        QCOMPARE(ReadAll(final), earlier);
        QCOMPARE(Leftovers(disk.path()), QStringList());
    }

    // The reasons are words that the message must contain, not the whole of it. The first two rows
    // fail on their times although the clip is good, the others on the input although the times
    // are good.
    void refusesBeforeWritingAnything_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("reason");
        QTest::newRow("end before start") << "-ss 5 -t -3"
                                          << "clip"
                                          << "duration";
        QTest::newRow("no length") << "-ss 5 -t 0"
                                   << "clip"
                                   << "duration";
        QTest::newRow("missing input") << "-ss 1 -t 2"
                                       << "missing"
                                       << "cannot read";
        QTest::newRow("a folder for an input") << "-ss 1 -t 2"
                                               << "folder"
                                               << "cannot read";
    }
    void refusesBeforeWritingAnything() {
        QFETCH(QString, options);
        QFETCH(QString, input);
        QFETCH(QString, reason);
        QTemporaryDir out;
        // "missing" gives a name in the folder that no one creates, and "folder" gives the output
        // folder itself, a path that exists and can be opened but holds no video.
        const QString source = input == "clip"     ? clip4
                               : input == "folder" ? out.path()
                                                   : out.filePath("gone.mp4");
        QString errors;
        QCOMPARE(RunConverterLine(Converter() + " " + options + " -y -i " + QuotePath(source) + "  " +
                                      QuotePath(out.filePath("ouput.mov")),
                                  &errors),
                 1);
        QVERIFY2(errors.contains(reason), qPrintable(errors));
        // Hidden files are listed too, so a temporary file that was begun and then forgotten would
        // fail the test as surely as a result.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A phone's motion photo: a cover picture of one frame as the first
    // video track, larger, beside the moving one. Every output is made of
    // the moving track, with the pictures module and with ffmpeg alone.
    void theMovingTrackIsTheClip_data() {
        // The output's name also decides which line is built and which checks are made below, so a
        // new name here needs its branch in both places.
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("module");
        for (const bool module : {true, false}) {
            const char* path = module ? "module" : "ffmpeg alone";
            QTest::addRow("GIF, %s", path) << "motion.gif" << module;
            QTest::addRow("pictures a second, %s", path) << "screenshot%d.jpg" << module;
            QTest::addRow("Live Photo clip, %s", path) << "ouput.mov" << module;
            QTest::addRow("Live Photo still, %s", path) << "ouput.jpg" << module;
            QTest::addRow("preview frame, %s", path) << "1.jpg" << module;
        }
    }
    void theMovingTrackIsTheClip() {
        QFETCH(QString, output);
        QFETCH(bool, module);
        QTemporaryDir out;
        // A motion photo's movie: a still cover, then the moving track.
        const QString motion = SharedClip("motion photo.mp4", [&](const QString& path) {
            const QStringList hevc{"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"};
            const QString moving = out.filePath("moving.mp4");
            const QString cover = out.filePath("cover.mp4");
            // The cover is 320x240 and plain red, the moving track 160x120 with marks of time. A
            // result made of the wrong track is thus told by its size or by the missing marks. The
            // cover comes first among the mapped streams, which makes it the first video track of
            // the file.
            return MakeTimedClip(moving, 2, {160, 120}, 30, 0, hevc) &&
                   RunFfmpeg(
                       QStringList{"-f", "lavfi", "-i", "color=red:size=320x240:rate=30", "-frames:v", "1"} +
                       hevc + QStringList{cover}) &&
                   RunFfmpeg({"-i", cover, "-i", moving, "-map", "0:v", "-map", "1:v", "-c", "copy", path});
        });
        QVERIFY(!motion.isEmpty());
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        const QString made = out.filePath(output);
        // The plain line, which serves for the GIF; the other outputs replace it. The quotes
        // around the converter's path are needed where its folder has a space in it.
        QString line = QuotePath(converter) + " -y -i " + QuotePath(motion) + "  " + QuotePath(made);
        if (output.contains("%d"))
            line = QuotePath(converter) + " -y -i " + QuotePath(motion) + "  -r 1  " + QuotePath(made);
        else if (output == "ouput.mov")
            line = QuotePath(converter) + " -ss 0.5 -t 1 -y -i " + QuotePath(motion) + "  " + QuotePath(made);
        else if (output == "ouput.jpg")
            line = QuotePath(converter) + " -ss 1 -y -i " + QuotePath(motion) + "  " + QuotePath(made);
        else if (output == "1.jpg")
            line = PreviewFrameCommand(module ? BinDir() : out.filePath("alone/"), motion, out.path(), 1);
        QString errors;
        QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));

        if (output.endsWith(".gif")) {
            // Two seconds at 30 frames a second are 60 frames, of which at least 54 must be in the
            // GIF; a GIF of the cover would have one. FrameOffItsMoment gives back a text about a
            // frame that is not where it belongs, and an empty one when there is none.
            const QList<ShownFrame> frames = GifFrames(made);
            QVERIFY2(frames.size() >= 54, qPrintable(QString::number(frames.size())));
            const QString off = FrameOffItsMoment(frames, QSize(160, 120), 30);
            QVERIFY2(off.isEmpty(), qPrintable(off));
        } else if (output.contains("%d")) {
            // The picture numbers begin at 1 and the moments at 0, so picture k + 1 shows k s. A
            // clip of 2 s gives two, and no third for its end.
            for (int k = 0; k < 2; ++k) {
                const QImage picture(out.filePath(QStringLiteral("screenshot%1.jpg").arg(k + 1)));
                QCOMPARE(picture.size(), QSize(160, 120));
                QVERIFY(qAbs(TimeShown(picture) - k) < 0.02);
            }
            QVERIFY(!QFile::exists(out.filePath("screenshot3.jpg")));
        } else if (output.endsWith(".mov")) {
            QCOMPARE(ProbeSize(made), QSize(160, 120));
            // The clip starts at 0.5 s of the movie, so its frame at 0.2 s must carry the mark
            // 0.7.
            QVERIFY(qAbs(TimeShown(FrameAt(made, 0.2)) - 0.7) < 0.02);
        } else {
            const QImage picture(made);
            QCOMPARE(picture.size(), QSize(160, 120));
            // The still was asked for at 1 s. The preview is the movie's first frame, although its
            // file is named 1.jpg.
            QVERIFY(qAbs(TimeShown(picture) - (output == "ouput.jpg" ? 1.0 : 0.0)) < 0.02);
        }
    }

    // A clip of 1.5 s, then 1.5 s more 20,000 s later: the gap is a break in
    // the recording, closed up on both ways, for pictures and for GIFs
    // alike, and the output is the frames the file holds.
    void aBreakInTheRecordingIsClosedUp_data() {
        QTest::addColumn<bool>("gif");
        QTest::addColumn<bool>("module");
        QTest::newRow("pictures a second, module") << false << true;
        QTest::newRow("pictures a second, ffmpeg alone") << false << false;
        QTest::newRow("GIF, module") << true << true;
        QTest::newRow("GIF, ffmpeg alone") << true << false;
    }
    void aBreakInTheRecordingIsClosedUp() {
        QFETCH(bool, gif);
        QFETCH(bool, module);
        QTemporaryDir out;
        const QString timed = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(timed, 3, {160, 120}, 30));
        const QString gap = out.filePath("gap.mkv");
        // Frame 45 is at 1.5 s, and from there on gte() gives 1, so 20,000 s are added; the
        // division by TB turns seconds into the stream's own ticks. The comma is escaped because
        // it would otherwise end the filter. With passthrough ffmpeg keeps these times as they are
        // and does not fill the gap with repeated frames.
        QVERIFY(RunFfmpeg({"-i", timed, "-an", "-vf", "setpts=PTS+gte(N\\,45)*20000/TB", "-fps_mode",
                           "passthrough", "-c:v", "libx264", "-bf", "0", gap}));
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        QString errors;
        if (gif) {
            const QString made = out.filePath("gap.gif");
            QVERIFY2(
                RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(gap) + "  " + QuotePath(made),
                                 &errors) == 0,
                qPrintable(errors));
            const QList<ShownFrame> frames = GifFrames(made);
            // The file holds 90 frames. A few may be dropped or repeated in fitting a GIF's
            // coarser times, hence 80 to 92, but a gap filled with pictures would go far beyond
            // that.
            QVERIFY2(frames.size() >= 80 && frames.size() <= 92, qPrintable(QString::number(frames.size())));
            // The end of the last frame: the moment it appears plus the time it stays, which is
            // given in milliseconds. About 3 s is right; with the gap kept it would be over 20,000
            // s.
            const double seconds = frames.last().at + frames.last().delay / 1000.0;
            QVERIFY2(seconds < 3.1, qPrintable(QString::number(seconds)));
            // Each frame in its order, the last of them the clip's end.
            double before = -1;
            // The marks may step back by 0.03 s, roughly one frame, to allow for the reading of
            // them. A real step back, such as the second part shown before the first, is far
            // larger.
            for (const ShownFrame& frame : frames) {
                const double shown = TimeShown(frame.picture);
                QVERIFY2(shown >= before - 0.03,
                         qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(before)));
                before = shown;
            }
            QVERIFY(before > 2.9);
        } else {
            // A folder for the pictures alone, so that the listing below counts nothing else.
            QVERIFY(QDir().mkpath(out.filePath("pictures")));
            QVERIFY2(RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(gap) + "  -r 1  " +
                                          QuotePath(out.filePath("pictures/screenshot%d.jpg")),
                                      &errors) == 0,
                     qPrintable(errors));
            const QStringList made = QDir(out.filePath("pictures")).entryList(QDir::Files);
            // Three seconds of frames should give about three pictures. Up to five are accepted,
            // as the seam may add one or so, while a gap kept open would ask for some 20,000.
            QVERIFY2(made.size() >= 3 && made.size() <= 5, qPrintable(QString::number(made.size())));
            double before = -1;
            // Fetched by number and not in the order of the listing, and each must be later than
            // the one before. This finds both a picture given twice and pictures in the wrong
            // order.
            for (int k = 1; k <= made.size(); ++k) {
                const double shown =
                    TimeShown(QImage(out.filePath(QStringLiteral("pictures/screenshot%1.jpg").arg(k))));
                QVERIFY2(shown > before, qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(before)));
                before = shown;
            }
            QVERIFY(before >= 1.5); // a picture of the part after the break
        }
    }

    // Screenshot k+1 is the frame on the screen at k s, whether or not each
    // second has a keyframe of its own, with B-frames that nothing refers
    // to, open groups of pictures, 10 bits, and turned phone clips. The
    // converter's own decoding must take the H.264 and HEVC rows itself
    // (inProcess); ffmpeg's filters make the others.
    void screenshotsAreTheFramesAtWholeSeconds_data() {
        // keyframeEvery is counted in frames, so it has to be read together with fps: 45 at 30
        // frames a second is 1.5 s, 55 at 25 is 2.2 s. The clips are 6 s long, so 300 at 30 asks
        // for no keyframe after the first.
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("keyframeEvery");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("encoding");
        // The rotation written in the file, and how many quarter turns
        // clockwise ffmpeg gives the picture to show it upright.
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<bool>("inProcess");
        // Empty: the encoding is then left to MakeTimedClip.
        const QStringList h264;
        QTest::newRow("a keyframe at each second") << 30 << 30 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("a keyframe every 1.5 s") << 30 << 45 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("a keyframe every 10 s") << 30 << 300 << "mp4" << h264 << 0 << 0 << true;
        // 38 frames are 1.267 s, so the keyframes fall at 0, 1.267, 2.533, 3.8 and 5.067 s. After
        // the first, none is at a whole second, and each picture has to be decoded from a keyframe
        // some way before it.
        QTest::newRow("keyframes off the whole seconds") << 30 << 38 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("25 fps, a keyframe every 2.2 s") << 25 << 55 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("MPEG-TS, whose times start at 1.4 s") << 30 << 38 << "ts" << h264 << 0 << 0 << true;
        const QStringList bFrames = {"-preset", "medium", "-bf", "3"};
        QTest::newRow("B-frames, a keyframe every 2.5 s") << 30 << 75 << "mp4" << bFrames << 0 << 0 << true;
        QTest::newRow("B-frames, 10 bits, MPEG-TS")
            << 30 << 45 << "ts" << bFrames + QStringList{"-pix_fmt", "yuv420p10le"} << 0 << 0 << true;
        QTest::newRow("HEVC, open groups of pictures")
            << 30 << 50 << "mp4" << QStringList{"-c:v",   "libx265",      "-preset",
                                                "fast",   "-x265-params", "open-gop=1:log-level=none",
                                                "-tag:v", "hvc1"}
            << 0 << 0 << true;
        // A CRA after the first whole second, with the picture of 1 s among
        // its leading pictures, where the video is shared: the decoder of
        // the stretch before decodes on into them.
        QTest::newRow("HEVC, open groups, a picture among the leading pictures")
            << 60 << 63 << "mp4"
            << QStringList{"-c:v",         "libx265",
                           "-preset",      "fast",
                           "-x265-params", "open-gop=1:scenecut=0:b-adapt=0:bframes=6:log-level=none",
                           "-tag:v",       "hvc1"}
            << 0 << 0 << true;
        const QStringList closedHevc{"-c:v",         "libx265",
                                     "-preset",      "fast",
                                     "-x265-params", "bframes=4:b-pyramid=1:open-gop=0:log-level=none",
                                     "-tag:v",       "hvc1"};
        QTest::newRow("HEVC, B-frames nothing refers to, a keyframe every 2 s")
            << 30 << 60 << "mp4" << closedHevc << 0 << 0 << true;
        // The upper sub-layer refers to the lower one's pictures, which are
        // then all decoded.
        QTest::newRow("HEVC in two sub-layers")
            << 30 << 60 << "mp4"
            << QStringList{"-c:v",   "libx265",      "-preset",
                           "fast",   "-x265-params", "temporal-layers=1:open-gop=0:log-level=none",
                           "-tag:v", "hvc1"}
            << 0 << 0 << true;
        // The turns follow from the rotation as (360 - rotate) / 90: 90 gives 3, 180 gives 2 and
        // 270 gives 1. The test below undoes them to read the marks.
        QTest::newRow("portrait, turned a quarter") << 30 << 45 << "mp4" << bFrames << 90 << 3 << true;
        QTest::newRow("turned upside down") << 30 << 45 << "mov" << h264 << 180 << 2 << true;
        QTest::newRow("turned three quarters") << 30 << 45 << "mp4" << h264 << 270 << 1 << true;
        // Other codecs, through libavcodec's own decoders.
        QTest::newRow("MPEG-4 Part 2, B-frames")
            << 30 << 45 << "mp4" << QStringList{"-c:v", "mpeg4", "-bf", "2", "-q:v", "3"} << 0 << 0 << true;
        QTest::newRow("VP9 with hidden frames, a keyframe every 2.5 s")
            << 30 << 75 << "webm"
            << QStringList{"-c:v",          "libvpx-vp9", "-deadline",      "good", "-cpu-used", "8",
                           "-auto-alt-ref", "1",          "-lag-in-frames", "16",   "-an"}
            << 0 << 0 << true;
        QTest::newRow("VP8, a keyframe every 1.5 s")
            << 30 << 45 << "webm" << QStringList{"-c:v", "libvpx", "-deadline", "realtime", "-an"} << 0 << 0
            << true;
        QTest::newRow("AV1, a keyframe every 2 s")
            << 25 << 50 << "mp4" << QStringList{"-c:v", "libaom-av1", "-cpu-used", "8"} << 0 << 0 << true;
        QTest::newRow("AV1 in layers, the upper ones referred to by none")
            << 30 << 120 << "mp4" << SvtAv1 << 0 << 0 << true;
        QTest::newRow("ProRes 4:2:2 10 bits, turned a quarter")
            << 30 << 30 << "mov" << QStringList{"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"} << 90 << 3
            << true;
    }
    void screenshotsAreTheFramesAtWholeSeconds() {
        QFETCH(int, fps);
        QFETCH(int, keyframeEvery);
        QFETCH(QString, container);
        QFETCH(QStringList, encoding);
        QFETCH(int, rotate);
        QFETCH(int, quarterTurns);
        QFETCH(bool, inProcess);
        QTemporaryDir out;
        QString clip = out.filePath("timed." + container);
        QVERIFY(MakeTimedClip(clip, 6, {160, 120}, fps, keyframeEvery, encoding));
        if (rotate != 0) {
            // ffmpeg writes the rotation only when it copies the stream.
            const QString turned = out.filePath("turned." + container);
            QVERIFY(RunFfmpeg(
                {"-i", clip, "-c", "copy", "-metadata:s:v:0", "rotate=" + QString::number(rotate), turned}));
            clip = turned;
        }
        // Looks at one folder of pictures, and is used for the converter's and for those of the
        // direct call. A check that fails in here returns from this function alone, not from the
        // test, so the caller has to ask whether the test has failed.
        const auto check = [&](const QString& folder) {
            QCOMPARE(QDir(folder).entryList({"screenshot*.jpg"}, QDir::Files).size(), 6);
            for (int k = 0; k < 6; ++k) {
                const QImage picture(folder + QStringLiteral("/screenshot%1.jpg").arg(k + 1));
                // An odd number of quarter turns swaps the sides, so 160x120 comes out as 120x160.
                QCOMPARE(picture.size(), quarterTurns % 2 ? QSize(120, 160) : QSize(160, 120));
                // Turned back, as the clip was made.
                const double shown = TimeShown(picture.transformed(QTransform().rotate(-90 * quarterTurns)));
                // Half a frame at 25 frames a second is 0.02 s. A picture one frame early or late
                // is off by at least 1/60 s or, at the lower rates, 1/30 s or more, which the
                // tolerance rejects at those lower rates.
                QVERIFY2(qAbs(shown - k) < 0.02, qPrintable(QStringLiteral("%1: %2").arg(k).arg(shown)));
            }
        };
        const QString made = out.filePath("made");
        QVERIFY(QDir().mkpath(made));
        const QStringList args = {"-y", "-i", clip, "-r", "1", made + "/screenshot%d.jpg"};
        // The pictures of H.264 and HEVC come from the converter's own
        // module: an ffmpeg that fails changes nothing.
        QCOMPARE(inProcess ? RunWithFailingFfmpeg(args, out.path()) : QProcess::execute(Converter(), args),
                 0);
        check(made);
        // Without this a failure inside check() would not stop the test, and the second half would
        // add its own failures to the first.
        if (QTest::currentTestFailed())
            return;
        const QString direct = out.filePath("direct");
        QVERIFY(QDir().mkpath(direct));
        double share = 0;
        // The module's function called directly, without the converter around it, so that its
        // answer and its progress can be seen. The second function is asked whether to stop, and
        // here says no throughout.
        const converter::DecodeResult result = converter::PicturesEachSecond(
            clip.toStdString(), (direct + "/screenshot%d.jpg").toStdString(),
            [&](double done) {
                // Progress may stand still but not run backwards. A failed check returns from this
                // small function and leaves the decoding to go on.
                QVERIFY(done >= share);
                share = done;
            },
            [] { return false; });
        QCOMPARE(result.outcome,
                 inProcess ? converter::DecodeOutcome::Made : converter::DecodeOutcome::NotTaken);
        if (inProcess) {
            // The last share reported must be exactly the whole, or a progress display would stop
            // short of its end on a finished job.
            QCOMPARE(share, 1.0);
            check(direct);
        } else {
            QCOMPARE(QDir(direct).entryList(QDir::Files), QStringList());
        }
    }

    // Where the video begins after the input (after its sound), ffmpeg counts
    // the pictures from the input's start, the seconds before the video's
    // first whole second being its first picture (MPEG-TS's from its
    // video's start): the converter's own pictures are ffmpeg's. FLV's
    // streams are found as it is read, which the decoders then do too.
    void screenshotsOfAVideoThatBeginsLateAreFfmpegs_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<double>("videoAfter"); // s after the sound
        QTest::addColumn<bool>("filled");       // the first picture a later moment's
        QTest::newRow("FLV, its sound first") << "flv" << 0.0 << true;
        QTest::newRow("MP4, its sound 1.3 s before") << "mp4" << 1.3 << true;
        QTest::newRow("MPEG-TS, its sound 1.3 s before") << "ts" << 1.3 << false;
    }
    void screenshotsOfAVideoThatBeginsLateAreFfmpegs() {
        QFETCH(QString, container);
        QFETCH(double, videoAfter);
        QFETCH(bool, filled);
        QTemporaryDir out;
        QString clip = out.filePath("timed." + container);
        QVERIFY(MakeTimedClip(clip, 4, {160, 120}, 30, 45));
        if (videoAfter > 0) {
            const QString late = out.filePath("late." + container);
            // The same clip is given twice: -itsoffset delays the input that follows it, the
            // second, from which the video is taken, while the sound comes from the first,
            // undelayed. Both are copied, so the marks in the frames still count from the video's
            // own start.
            QVERIFY(RunFfmpeg({"-i", clip, "-itsoffset", QString::number(videoAfter), "-i", clip, "-map",
                               "1:v", "-map", "0:a", "-c", "copy", late}));
            clip = late;
        }
        // The times shown by the pictures of a folder, by number from 1. A number that is missing
        // gives an empty picture, not the next file.
        const auto pictures = [&](const QString& folder) {
            QList<double> shown;
            const QStringList files = QDir(folder).entryList({"screenshot*.jpg"}, QDir::Files);
            for (int k = 1; k <= files.size(); ++k)
                shown << TimeShown(QImage(folder + QStringLiteral("/screenshot%1.jpg").arg(k)));
            return shown;
        };
        const QString ours = out.filePath("ours"), ffmpegs = out.filePath("ffmpeg");
        QVERIFY(QDir().mkpath(ours) && QDir().mkpath(ffmpegs));
        // The module's alone: an ffmpeg that fails changes nothing.
        QCOMPARE(RunWithFailingFfmpeg({"-y", "-i", clip, "-r", "1", ours + "/screenshot%d.jpg"}, out.path()),
                 0);
        // The yardstick is the converter without its module, given the same arguments, so any
        // difference comes from the module.
        QCOMPARE(QProcess::execute(ConverterAlone(out),
                                   {"-y", "-i", clip, "-r", "1", ffmpegs + "/screenshot%d.jpg"}),
                 0);
        const QList<double> made = pictures(ours), expected = pictures(ffmpegs);
        // The sizes are compared before the elements, since the loop goes through one list and
        // indexes the other with the same number.
        QCOMPARE(made.size(), expected.size());
        QVERIFY(expected.size() >= 4);
        for (int k = 0; k < made.size(); ++k)
            QVERIFY2(
                qAbs(made[k] - expected[k]) < 0.02,
                qPrintable(QStringLiteral("%1: %2, ffmpeg's %3").arg(k + 1).arg(made[k]).arg(expected[k])));
        // The first is the video's first frame at a whole second, or its first.
        QCOMPARE(expected[0] > 0.5, filled);
    }

    // The converter asks ffmpeg's libraries what it used to ask ffprobe: the
    // input's length and its video's frame rates, on which a GIF's rate and
    // the progress panel rest. They must say the same.
    void probeSaysWhatFfprobeSays_data() {
        // The kind is also the file's ending, except for the rows that set another input: the
        // phone's movie, the clip of variable rate and the join list.
        QTest::addColumn<QString>("kind");
        QTest::newRow("the iPhone's movie, variable rate") << "iphone";
        QTest::newRow("MP4 at 29.97 fps with sound") << "mp4";
        QTest::newRow("variable rate from 60 fps") << "vfr";
        QTest::newRow("MPEG-TS") << "ts";
        QTest::newRow("Matroska") << "mkv";
        QTest::newRow("a join list of two clips") << "concat";
        QTest::newRow("sound alone") << "wav";
    }
    void probeSaysWhatFfprobeSays() {
        QFETCH(QString, kind);
        QTemporaryDir out;
        QString input = out.filePath("input." + kind);
        QStringList made;
        if (kind == "iphone") {
            input = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/train.mov";
        } else if (kind == "wav") {
            made = {"-f", "lavfi", "-i", "sine=duration=1.5", input};
        } else if (kind == "vfr") {
            input = out.filePath("input.mp4");
            // Keeps the first 60 frames, one second at 60 a second, and after that every third,
            // which is 20 a second. The average rate therefore differs from the base rate, and the
            // two cannot be mixed up unnoticed.
            made = {"-f",        "lavfi",
                    "-i",        "testsrc2=size=96x64:rate=60:duration=3",
                    "-vf",       "select='lt(n,60)+not(mod(n,3))'",
                    "-fps_mode", "vfr",
                    input};
        } else if (kind == "concat") {
            input = out.filePath("sourcefile.txt");
            QVERIFY(MakeClip(out.filePath("a.mov"), 1.5, {96, 64}, 30));
            // The space in "b c.mov" tests the quoting in the list as well.
            QVERIFY(MakeClip(out.filePath("b c.mov"), 2, {96, 64}, 30));
            WriteAll(input, (JoinListLine(out.filePath("a.mov")) + "\r\n" +
                             JoinListLine(out.filePath("b c.mov")) + "\r\n")
                                .toUtf8());
        } else {
            // 30000/1001 is 29.97 frames a second, which a decimal number would not give exactly.
            // The sound lasts 3 s and the video 2.5 s, so the length of the input and that of its
            // video are different answers.
            made = {"-f",   "lavfi",   "-i", "testsrc2=size=96x64:rate=30000/1001:duration=2.5",
                    "-f",   "lavfi",   "-i", "sine=duration=3",
                    "-c:v", "libx264", input};
        }
        if (!made.isEmpty())
            QVERIFY(RunFfmpeg(made));
        const bool concat = kind == "concat";
        // ffprobe has to be told that the text file is a list, and "-safe 0" lets it follow the
        // full paths in it, which it would refuse by default.
        const QStringList asList = concat ? QStringList{"-f", "concat", "-safe", "0"} : QStringList();
        // Both rates as fractions with a comma between them, the same text that the facts must
        // hold. An input with sound alone prints no line, so the rates are expected to be empty
        // and yet the facts known.
        const QString rates =
            RunTool("ffprobe", QStringList{"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=r_frame_rate,avg_frame_rate", "-of", "csv=p=0"} +
                                   asList + QStringList{input})
                .section(u'\n', 0, 0); // once for each program a stream is in (MPEG-TS)
        const double seconds = RunTool("ffprobe", QStringList{"-v", "error", "-show_entries",
                                                              "format=duration", "-of", "csv=p=0"} +
                                                      asList + QStringList{input})
                                   .trimmed()
                                   .toDouble();
        const converter::InputFacts facts = converter::ProbeInput(input.toStdString(), concat);
        QVERIFY(facts.known);
        QCOMPARE(QString::fromStdString(facts.rates), rates);
        // ffprobe prints seconds with six decimals, so agreement can be asked for to a millionth
        // and no closer.
        QVERIFY2(qAbs(facts.seconds - seconds) < 1e-6, qPrintable(QStringLiteral("%1 against ffprobe's %2")
                                                                      .arg(facts.seconds, 0, 'f', 6)
                                                                      .arg(seconds, 0, 'f', 6)));
    }

    // The iPhone's own movie (full-range colour, an edit list, variable
    // rate): its pictures are the frames ffmpeg itself shows at 0 s and 1 s.
    void screenshotsOfAnIphoneMovieAreItsFrames() {
        const QString movie = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/train.mov";
        QVERIFY2(QFile::exists(movie), qPrintable("no fixture at " + movie));
        QTemporaryDir out;
        QCOMPARE(RunConverterLine(ScreenshotCommand(app(), movie, out.path())), 0);
        QCOMPARE(QDir(out.path()).entryList({"screenshot*.jpg"}, QDir::Files).size(), 2);
        for (int k = 0; k < 2; ++k) {
            // The last frame at or before k s, as ffmpeg decodes it.
            const QString expected = out.filePath(QStringLiteral("expected%1.png").arg(k));
            // select passes the frames up to k s, and -update 1 writes each over the one before in
            // the same file, so the last one passed is what remains. PNG keeps it without loss.
            // For k = 0 that is the frame at 0 s.
            QVERIFY(RunFfmpeg(
                {"-i", movie, "-vf", QStringLiteral("select=lte(t\\,%1)").arg(k), "-update", "1", expected}));
            // Both pictures are brought to one pixel format, so that the same colours compare as
            // the same numbers.
            const QImage want = QImage(expected).convertToFormat(QImage::Format_RGB32);
            const QImage got =
                QImage(ScreenshotPath(out.path(), k + 1)).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(got.size(), want.size());
            // Averaged over blocks of 10x10 pixels, which the JPEG's own loss hardly moves.
            const QSize blocks = want.size() / 10;
            const QImage a = want.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QImage b = got.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            double difference = 0;
            for (int y = 0; y < blocks.height(); ++y) {
                for (int x = 0; x < blocks.width(); ++x) {
                    const QRgb p = a.pixel(x, y);
                    const QRgb q = b.pixel(x, y);
                    // Adds the distances of the three channels for one block. Absolute values are
                    // needed, as a block too bright and one too dark would otherwise cancel out.
                    difference +=
                        qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
                }
            }
            // The mean over three channels and the number of blocks, in levels of 0 to 255. A
            // picture off by 2 levels everywhere gives 2.0 and passes; one off by 3 gives 3.0 and
            // fails, which is enough to notice a full-range picture treated as a limited one.
            difference /= 3.0 * blocks.width() * blocks.height();
            QVERIFY2(difference < 2.5,
                     qPrintable(QStringLiteral("%1 s: %2 levels off").arg(k).arg(difference)));
        }
    }

    // A disk that fills up while the pictures are written: the converter
    // says so and fails.
    void screenshotsOnAFullDiskSayWhy() {
        SmallDisk disk(64);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        QTemporaryDir out;
        const QString clip = out.filePath("busy.mp4");
        // A busy test pattern at 640x480 makes JPEGs too large for twelve of them to fit. The clip
        // lies on the ordinary disk, so the small one holds nothing but the output.
        QVERIFY(MakeVideo(clip, "testsrc2=size=640x480:rate=30", 12));
        QString errors;
        QVERIFY(RunConverterLine(ScreenshotCommand(app(), clip, disk.path()), &errors) != 0);
        QVERIFY2(errors.contains("No space left on device"), qPrintable(errors));
        // None of the series is left to pass for a whole one.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void stoppedScreenshotsKeepTheWholeOnesSoFar() {
        QTemporaryDir out;
        const QString clip = out.filePath("long.mp4");
        // One keyframe, and grain down the left edge (away from the marks of
        // time): each picture needs every frame before it decoded, so that
        // the pictures take a while.
        QVERIFY(MakeTimedClip(clip, 60, {320, 240}, 30, 1800,
                              {"-sc_threshold", "0", "-vf",
                               "split[a][b];[b]crop=iw/4:ih:0:0,noise=alls=40:allf=t[n];[a][n]overlay=0:0"}));
        const QString folder = out.filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        QProcess p;
        // The line is split here and started through QProcess, since the test needs the running
        // process's pid, to hold it and to signal it.
        p.start(Converter(), SplitCommandLine(ScreenshotCommand(app(), clip, folder), Converter()).arguments);
        QVERIFY(p.waitForStarted());
        // A few pictures are made, out of sight until the series is done.
        const auto staged = [&] {
            const QStringList series =
                QDir(folder).entryList({".quorvane-series-*"}, QDir::Dirs | QDir::Hidden);
            return series.isEmpty() ? 0 : QDir(folder + u'/' + series.first()).entryList(QDir::Files).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(staged() >= 3, Patience);
        {
            // Stopped with the series on its way, however quick the rest would be.
            const Held held(p);
            // Nothing may be seen under the final names yet, although several pictures are already
            // made.
            QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        // The pictures from the first on, each whole, and nothing else.
        const QStringList kept =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // At least the three seen before the signal, and fewer than 60, or the converter would
        // have finished the whole minute and the stop would be untested.
        QVERIFY(kept.size() >= 3 && kept.size() < 60);
        // The names are built from 1 up to the count, so a gap in the numbers or any other entry
        // in the folder makes one of them fail to load.
        for (int i = 1; i <= kept.size(); ++i) {
            const QImage picture(ScreenshotPath(folder, i));
            QVERIFY2(!picture.isNull(), qPrintable(ScreenshotPath(folder, i)));
            // The marks of time start again after 12 s, so picture 14, which is at 13 s, shows 1.
            QCOMPARE(qRound(TimeShown(picture)), (i - 1) % 12);
        }
    }

    // Screenshots through the module and through ffmpeg alone: into a folder
    // whose name holds a %, and past a link planted under a picture's name,
    // which must be replaced, never written through.
    void screenshotsIntoAwkwardFolders_data() {
        QTest::addColumn<bool>("module");
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("plantedLink");
        // Two troubles, each by itself: the row with the link has a plain folder name, and the row
        // with the % has no link.
        for (const bool link : {false, true}) {
            const QString folder = link ? "pictures" : "50%done";
            QTest::addRow("module, %s", link ? "a planted link" : "a % in the folder")
                << true << folder << link;
            QTest::addRow("ffmpeg alone, %s", link ? "a planted link" : "a % in the folder")
                << false << folder << link;
        }
    }
    void screenshotsIntoAwkwardFolders() {
        QFETCH(bool, module);
        QFETCH(QString, folderName);
        QFETCH(bool, plantedLink);
        QTemporaryDir tools;
        // The builder wants the folder and not the program, so the path of the converter without
        // its module is cut back to its folder. "tools" is a temporary folder of its own, to keep
        // "out" free for the count of folders at the end.
        const QString appPath = module ? app() : QFileInfo(ConverterAlone(tools)).path() + u'/';
        QTemporaryDir out;
        const QString clip = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(clip, 3, {160, 120}, 30));
        const QString folder = out.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        const QString victim = out.filePath("precious.txt");
        WriteAll(victim, "not a picture");
        // Planted under the second picture's name, with one picture made before it and one after,
        // so the series runs into it on its way.
        if (plantedLink)
            QVERIFY(QFile::link(victim, ScreenshotPath(folder, 2)));
        QString errors;
        QCOMPARE(RunConverterLine(ScreenshotCommand(appPath, clip, folder), &errors), 0);
        // Exactly the three pictures, hidden entries and folders included: the link's place was
        // taken by a picture, and the folder for gathering is gone.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
        QVERIFY(!QFileInfo(ScreenshotPath(folder, 2)).isSymLink());
        QCOMPARE(qRound(TimeShown(QImage(ScreenshotPath(folder, 2)))), 1);
        QCOMPARE(qRound(TimeShown(QImage(ScreenshotPath(folder, 3)))), 2);
        QCOMPARE(ReadAll(victim), QByteArray("not a picture"));
        // A % taken for a number pattern could have led to a folder of another name beside this
        // one, and there must be none.
        QCOMPARE(QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folderName});
    }

    // A GIF takes its movie's name, whatever it holds: a % (which ffmpeg
    // reads as a picture series' number in a picture's name alone), and a
    // name as long as a file name may be, whose temporary name must fit too.
    void gifOfAnyNameIsMade_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("a % before a d") << "o_50%discount"
                                        << "50%discount.mp4";
        QTest::newRow("a number pattern") << "gifs"
                                          << "100%d.mp4";
        // U+52D5 takes three bytes in UTF-8, so 82 of them are 246 bytes, and ".mp4" makes 250.
        // Common file systems allow 255 for a name, which leaves 5: the mark and the pid of a
        // temporary name cannot simply be added to it.
        QTest::newRow("250 bytes") << "gifs" << QString(82, QChar(0x52D5)) + ".mp4";
    }
    void gifOfAnyNameIsMade() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QTemporaryDir out;
        const QString movies = out.filePath(folder);
        QVERIFY(QDir().mkpath(movies));
        const QString movie = movies + u'/' + name;
        QVERIFY(QFile::copy(clip4, movie));
        const QString gif = GifPathFor(movies, movie);
        QString errors;
        QVERIFY2(RunConverterLine(GifCommand(app(), movie, " -s 32x24 ", gif), &errors) == 0,
                 qPrintable(errors));
        QCOMPARE(QImage(gif).size(), QSize(32, 24));
        // The movie and its GIF and nothing else. The listing is sorted by name, which puts the
        // .gif before the .mp4 of the same name.
        QCOMPARE(QDir(movies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({QFileInfo(gif).fileName(), name}));
    }

    void percentInAFolderNameIsNoPictureSeries() {
        QTemporaryDir out;
        const QString folder = out.filePath("50%done");
        QVERIFY(QDir().mkpath(folder));
        // A single still, so the % in the folder's name must be taken as a plain character. The
        // listing afterwards shows that no folder with another reading of the name was made.
        QCOMPARE(RunConverterLine(Converter() + " -ss 1 -y -i " + QuotePath(clip4) + "   " +
                                  QuotePath(folder + "/ouput.jpg")),
                 0);
        QVERIFY(QImage(folder + "/ouput.jpg").size() == QSize(160, 120));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"50%done"});
    }

    // When the converter's own decoding leaves an input to ffmpeg, the task's
    // log says why: the libav call and libav's words where one failed.
    void moduleSaysWhyItLeavesAnInputToFfmpeg_data() {
        // "%1" in the last column stands for the input's path, filled in when the text is
        // compared. The exit code tells whether ffmpeg could go on with what was left to it: it
        // makes the output in the rows with 0, and fails as well on the text file.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a video")
            << "text"
            << "shot%d.jpg" << 1
            << "the pictures module leaves to ffprobe %1: avformat_open_input: Invalid "
               "data found when processing input";
        QTest::newRow("times that jump, pictures")
            << "jump"
            << "shot%d.jpg" << 0 << "the pictures module leaves to ffmpeg %1: its packets' times jump";
        QTest::newRow("times that jump, GIF")
            << "jump"
            << "clip.gif" << 0 << "the pictures module leaves to ffmpeg %1: its packets' times jump";
        QTest::newRow("turned by 45 degrees") << "askew"
                                              << "clip.gif" << 0
                                              << "the pictures module leaves to ffmpeg %1: its picture is "
                                                 "turned by an angle that is no quarter "
                                                 "turn";
    }
    void moduleSaysWhyItLeavesAnInputToFfmpeg() {
        QFETCH(QString, kind);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir out;
        QString input = out.filePath("notes.mp4");
        if (kind == "text") {
            WriteAll(input, "just some words, not a movie");
        } else {
            const QString timed =
                SharedClip("timed 2 s.mp4", [](const QString& path) { return MakeTimedClip(path, 2); });
            input = out.filePath(kind == "jump" ? "jump.ts" : "askew.mov");
            // For the jump, the frames from number 30 on are moved 47,700 s later and passthrough
            // keeps them there. For the turn, the stream is copied with a rotation of 45 degrees
            // written beside it, and the frames stay as they are.
            QVERIFY(kind == "jump"
                        ? RunFfmpeg({"-i", timed, "-vf", "setpts=PTS+gte(N\\,30)*47700/TB", "-fps_mode",
                                     "passthrough", "-c:v", "libx264", "-bf", "0", input})
                        : RunFfmpeg({"-i", timed, "-c", "copy", "-metadata:s:v:0", "rotate=45", input}));
        }
        QString errors;
        // The rate of one picture a second belongs to a series alone; a GIF is asked for without
        // it.
        QCOMPARE(RunConverterLine(Converter() + " -y -i " + QuotePath(input) +
                                      (output.contains("%d") ? "  -r 1  " : "  ") +
                                      QuotePath(out.filePath(output)),
                                  &errors),
                 exitCode);
        QVERIFY2(errors.contains(says.arg(input)), qPrintable(errors));
    }

    // A movie whose data ends before its header says (a copy cut short, a
    // phone that died while it filmed): the pictures module's reading fails
    // part-way, and what it would make is cut short, so nothing is made and
    // the converter says why. A picture from before the damage is made.
    void aReadErrorPartWayMakesNothing_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<double>("moment"); // of a still; -1 for none
        QTest::newRow("GIF") << "cut.gif" << -1.0;
        QTest::newRow("pictures a second") << "shots/screenshot%d.jpg" << -1.0;
        QTest::newRow("a still after the damage") << "after.jpg" << 3.5;
        QTest::newRow("a still before the damage") << "before.jpg" << 0.5;
    }
    void aReadErrorPartWayMakesNothing() {
        QFETCH(QString, output);
        QFETCH(double, moment);
        QTemporaryDir out;
        // Its header first, then cut in the middle of its frames.
        const QString whole = out.filePath("whole.mp4");
        // faststart moves the index to the front of the file. Normally it is written at the end,
        // and a cut would take it away, so the file would not open at all and no reading could
        // fail part-way.
        QVERIFY(MakeTimedClip(whole, 4, {96, 64}, 30, 0, {"-movflags", "+faststart"}));
        const QByteArray bytes = ReadAll(whole);
        const QString cut = out.filePath("cut short.mp4");
        // Six tenths of the bytes, with the index among them, leave the beginning of the frames.
        // The still at 0.5 s lies in what is left and the one at 3.5 s in what is lost, while the
        // index still promises 4 s.
        WriteAll(cut, bytes.left(bytes.size() * 6 / 10));
        // Removed so that the listing at the end has just the cut movie and the folder to name.
        QFile::remove(whole);
        QVERIFY(QDir(out.path()).mkdir("shots"));
        const QString target = out.filePath(output);

        QString line;
        if (output.contains("%d"))
            line = ScreenshotCommand(app(), cut, out.filePath("shots/"));
        else if (output.endsWith(".gif"))
            line = GifCommand(app(), cut, " -s 48x32 ", target);
        else
            line = Converter() + " -ss " + QString::number(moment) + " -y -i " + QuotePath(cut) + "  " +
                   QuotePath(target);
        QString errors;
        const int code = RunConverterLine(line, &errors);
        // Both folders in one list: "shots" is named as an entry of the first, and whatever it
        // holds would be added after it.
        const QStringList left =
            QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
            QDir(out.filePath("shots")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // True for the still at 0.5 s and for no other row: -1 stands for no moment, and 3.5 lies
        // after the cut.
        if (moment >= 0 && moment < 1) {
            QVERIFY2(code == 0, qPrintable(errors));
            QVERIFY(qAbs(TimeShown(QImage(target)) - moment) < 0.02);
            return;
        }
        QVERIFY2(code != 0, qPrintable(errors));
        QVERIFY2(errors.contains("the file is cut short: its video ends at "), qPrintable(errors));
        // The movie and an empty "shots". Nothing that was begun is left, not even the pictures
        // from before the cut, as a short series could pass for a whole one.
        QCOMPARE(left, QStringList({"cut short.mp4", "shots"}));
    }

    // A file shared with the user that names another of their videos (a
    // playlist, a streaming manifest, a list of files), whatever its name
    // says, is refused by every command with what it is, and nothing of the
    // other video is read or made. Without the read rules ffmpeg would
    // follow it; with them it does not, even where our refusal did not look.
    void aFileThatNamesOthersIsNotRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        // Three kinds by nine commands make 27 rows. A command added to the converter that reads a
        // video belongs in this list, and needs its line built below.
        const QStringList commands = {"GIF",
                                      "pictures a second",
                                      "still",
                                      "clip",
                                      "preview frame",
                                      "join",
                                      "check Live Photo",
                                      "check Motion Photo",
                                      "Motion Photo"};
        for (const char* kind : {"playlist", "manifest", "list"})
            for (const QString& command : commands)
                QTest::addRow("%s, %s", kind, qPrintable(command)) << QString(kind) << command;
    }
    void aFileThatNamesOthersIsNotRead() {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QTemporaryDir home;
        // ffmpeg follows a list of files to the files beside it alone.
        const QString other = home.filePath(kind == "list" ? "shared/other.ts" : "private/other.ts");
        QVERIFY(QDir(home.path()).mkpath("private") && QDir(home.path()).mkpath("shared") &&
                QDir(home.path()).mkpath("out"));
        QVERIFY(MakeTimedClip(other, 2, {96, 64}, 30, 0, {"-f", "mpegts"}));
        QString hostile;
        QString says;
        if (kind == "playlist") {
            hostile = home.filePath("shared/holiday.mp4");
            // Named .mp4 although its contents are a playlist, so the refusal has to look into the
            // file and cannot go by the ending. The two other kinds wear a false ending in the
            // same way.
            WriteAll(hostile, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                  other.toUtf8() + "\n#EXT-X-ENDLIST\n");
            says = "is a playlist (M3U8), not a video";
        } else if (kind == "manifest") {
            hostile = home.filePath("shared/clip.mov");
            WriteAll(hostile,
                     "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                     "type=\"static\" mediaPresentationDuration=\"PT2S\" "
                     "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet>"
                     "<Representation id=\"1\" mimeType=\"video/mp2t\" bandwidth=\"1000\"><BaseURL>" +
                         other.toUtf8() + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n");
            says = "is a streaming manifest (DASH), not a video";
        } else {
            hostile = home.filePath("shared/IMG_0001.MP.jpg");
            WriteAll(hostile, "ffconcat version 1.0\nfile 'other.ts'\n");
            says = "is a list of files (ffconcat), not a video";
        }
        // ffmpeg follows it without the rules every input is read by, and
        // not with them.
        const auto readsOther = [&](const QStringList& rules) {
            int code = -1;
            RunTool("ffmpeg",
                    QStringList{"-v", "error"} + rules + QStringList{"-i", hostile, "-f", "null", "-"},
                    &code);
            return code == 0;
        };
        converter::InputFile input;
        input.path = hostile.toStdString();
        QStringList rules;
        for (const std::string& word : converter::ReadRules(input))
            rules << QString::fromStdString(word);
        // Comes first to show that the file really leads to the other video. If ffmpeg failed on
        // it anyway, its failing with the rules would prove nothing.
        QVERIFY(readsOther({}));
        QVERIFY(!readsOther(rules));
        // And so does the pictures module (which says why in its answer alone).
        av_log_set_level(AV_LOG_QUIET);
        // libav prints its errors by itself unless told not to. The reason still comes back
        // through "why", which must name the call that refused.
        std::string why;
        QVERIFY(!converter::libav::OpenFile(hostile.toStdString(), false, &why));
        QVERIFY2(QString::fromStdString(why).startsWith("avformat_open_input: "), why.c_str());

        const QString out = home.filePath("out");
        const QString still = home.filePath("shared/still.jpg");
        // A good picture for the commands that take a still and a video, so that their refusal can
        // come from the video alone.
        QVERIFY(RunFfmpeg({"-y", "-f", "lavfi", "-i", "color=red:size=96x64", "-frames:v", "1", still}));
        QString line;
        if (command == "GIF")
            line = GifCommand(app(), hostile, "", out + "/a.gif");
        else if (command == "pictures a second")
            line = ScreenshotCommand(app(), hostile, out);
        else if (command == "still")
            line =
                Converter() + " -ss 0,5 -y -i " + QuotePath(hostile) + "  " + QuotePath(out + "/ouput.jpg");
        else if (command == "clip")
            line = Converter() + " -ss 0 -t 1 -y -i " + QuotePath(hostile) + "  " +
                   QuotePath(out + "/ouput.mov");
        else if (command == "preview frame")
            line = PreviewFrameCommand(app(), hostile, out, 0);
        else if (command == "join") {
            // The first entry of the list is a good clip, so the look at the inputs has to go on
            // to the second.
            WriteAll(out + "/sourcefile.txt",
                     (JoinListLine(clip4) + "\n" + JoinListLine(hostile) + "\n").toUtf8());
            line = JoinCommand(app(), out, "");
        } else if (command == "check Live Photo")
            line = Converter() + " --check-live-photo " + QuotePath(still) + " " + QuotePath(hostile);
        else if (command == "check Motion Photo")
            line = Converter() + " --check-motion-photo " + QuotePath(hostile);
        else
            line = Converter() + " --motion-photo " + QuotePath(still) + " " + QuotePath(hostile) + " " +
                   QuotePath(out + "/a.MP.jpg");
        QString errors;
        QVERIFY2(RunConverterLine(line, &errors) != 0, qPrintable(errors));
        // The message must name the file itself, also where it is reached through a join list, and
        // say what it is.
        QVERIFY2(errors.contains(QDir::toNativeSeparators(hostile) + " " + says), qPrintable(errors));
        const QStringList made = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The join's list was written by the test and is the one file expected there. For the
        // other commands the folder stays empty, so no part of the other video was made into
        // anything.
        QCOMPARE(made, command == "join" ? QStringList{"sourcefile.txt"} : QStringList());
    }

    void untrustedPicturesModule_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // A module of another version is not used: ffmpeg makes the output.
        QTest::newRow("another version, GIF") << "wrong_version"
                                              << "clip.gif" << 0 << "";
        QTest::newRow("another version, pictures") << "wrong_version"
                                                   << "shot%d.jpg" << 0 << "";
        // A module that answers what no entry point may is a failure, never
        // taken for a success, and leaves nothing behind.
        QTest::newRow("answers out of range, GIF")
            << "bad_answers"
            << "clip.gif" << 1 << "was not made: the pictures module gave an unknown answer (-1)";
        QTest::newRow("answers out of range, pictures")
            << "bad_answers"
            << "shot%d.jpg" << 1 << "the pictures module gave an unknown answer (7)";
    }
    void untrustedPicturesModule() {
        QFETCH(QString, module);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        // The time in milliseconds makes the name new for each row: two rows share a module, and
        // QFile::copy does not overwrite a file that is already there.
        const QString folder =
            dir.filePath(module + u' ' + QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(folder + "/out"));
        QVERIFY(QFile::copy(Converter(), folder + "/Report.exe"));
        // The converter is copied beside the row's library, which takes the name of the real
        // module, so this copy of the converter loads it in place of the real one.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_STANDIN_DIR "libstandin_pictures_%1.so").arg(module),
                            folder + "/libquorvane_pictures.so"));
        QStringList args = {"-y", "-i", clip4};
        if (output.contains("%d"))
            args << "-r"
                 << "1";
        args << folder + "/out/" + output;
        QProcess p;
        p.start(folder + "/Report.exe", args);
        QVERIFY(p.waitForFinished(-1));
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        // Whatever the library answers, the converter must end by itself and not crash. Then the
        // exit code and the reason are compared.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(errors));
        QVERIFY2(errors.contains(says), qPrintable(errors));
        const QStringList made = QDir(folder + "/out").entryList(QDir::Files | QDir::Hidden);
        // On failure the listing must be empty for the GIF; for the series this check asks nothing
        // of it. On success ffmpeg has made the output: four pictures for the 4 s of clip4, or a
        // GIF of more than ten frames.
        if (exitCode != 0) {
            QVERIFY2(output.contains("%d") || made.isEmpty(), qPrintable(made.join(u' ')));
            return;
        }
        if (output.contains("%d"))
            QCOMPARE(made, QStringList({"shot1.jpg", "shot2.jpg", "shot3.jpg", "shot4.jpg"}));
        else
            QVERIFY(GifFrames(folder + "/out/" + output).size() > 10);
    }

    void stoppingTheConverterStopsFfprobe_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("converterEnds");
        QTest::newRow("asked to stop") << int(SIGTERM) << true;
        QTest::newRow("killed outright") << int(SIGKILL) << false;
    }
    void stoppingTheConverterStopsFfprobe() {
        // Without the module, the converter asks ffprobe of the input; this
        // ffprobe never answers, and tells its pid.
        QFETCH(int, signal);
        QFETCH(bool, converterEnds);
        // The signal's number in the name gives each row its own folder, so neither the copied
        // converter nor a pid file of the row before is met.
        const QString folder = dir.filePath(QStringLiteral("hanging ffprobe %1").arg(signal));
        QVERIFY(QDir().mkpath(folder + "/tools"));
        QVERIFY(QFile::copy(Converter(), folder + "/Report.exe"));
        const QString pidFile = folder + "/ffprobe.pid";
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!ffmpeg.isEmpty());
        // The real ffmpeg is looked up before PATH is changed and called by its full path, or this
        // script would find itself. exec keeps the process and its pid, and "$@" hands the
        // arguments on unaltered.
        WriteAll(folder + "/tools/ffmpeg", "#!/bin/sh\nexec '" + ffmpeg.toUtf8() + "' \"$@\"\n");
        // The shell writes its own pid and then becomes the sleep through exec, so the number in
        // the file is that of the process that must be gone later.
        WriteAll(folder + "/tools/ffprobe", "#!/bin/sh\necho $$ > \"$PID_FILE\"\nexec sleep 100000\n");
        for (const QString tool : {"ffmpeg", "ffprobe"})
            QFile::setPermissions(folder + "/tools/" + tool, QFile::ReadOwner | QFile::ExeOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The scripts come first in PATH and the rest stays behind them, as they need sleep from
        // there.
        env.insert("PATH", folder + "/tools:" + env.value("PATH"));
        env.insert("PID_FILE", pidFile);
        p.setProcessEnvironment(env);
        p.start(folder + "/Report.exe", {"-y", "-i", clip4, folder + "/clip.gif"});
        QVERIFY(p.waitForStarted());
        qint64 ffprobe = 0;
        // The file exists a moment before the number is in it. An empty one gives 0, which is not
        // accepted, so the wait goes on until there is a real pid; this matters as /proc is asked
        // for that pid below.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(pidFile) && (ffprobe = ReadAll(pidFile).trimmed().toLongLong()) > 0, Patience);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(-1));
        // A converter killed outright has no exit code of its own to check, but its ffprobe must
        // be gone in that case too.
        if (converterEnds) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 128 + signal);
        }
        // Gone, or a zombie that no one has reaped yet.
        const auto gone = [&] {
            // The state follows the program's name in brackets in /proc's stat, and Z marks a
            // process that has ended and waits to be collected by its parent.
            const QString stat = QStringLiteral("/proc/%1/stat").arg(ffprobe);
            return !QFile::exists(stat) || ReadAll(stat).contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone(), Patience);
        QVERIFY(!QFile::exists(folder + "/clip.gif"));
    }

    void stoppingTheConverterStopsFfmpeg() {
        // A long encode: a minute of generated video.
        QProcess p;
        // A minute of generated video at x264's slowest common preset, so that the encode is far
        // from done when the signal is sent.
        p.start(Converter(), {"-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=60", "-c:v",
                              "libx264", "-preset", "veryslow", dir.filePath("long.mov")});
        QVERIFY(p.waitForStarted());
        qint64 child = 0;
        // Asks for the converter's children by its pid. With none yet, or with several on separate
        // lines, the text is no single number and gives 0, so the wait goes on until there is just
        // one. Its pid is kept for the check after the converter has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            (child = RunTool("pgrep", {"-P", QString::number(p.processId())}).trimmed().toLongLong()) > 0,
            Patience);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(-1));
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(QStringLiteral("/proc/%1/comm").arg(child)) ||
                QFile(QStringLiteral("/proc/%1/stat").arg(child)).open(QIODevice::ReadOnly) == false,
            Patience);
    }
};

// Runs the tests under a QCoreApplication, so no screen is needed; QImage works without one. The
// .moc file after it holds the meta-object code of the class above, which a class with Q_OBJECT in
// a .cpp file needs included after its definition.
QUORVANE_TEST_MAIN(TestConverter, QCoreApplication)
#include "tst_converter.moc"
