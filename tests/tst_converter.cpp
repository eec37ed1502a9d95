// Report.exe: how it turns the program's command lines into ffmpeg's, and what
// the real converter makes of small generated clips.
#include "Commands.h"
#include "Platform/CommandLine.h"
#include "TestSupport.h"
#include "UnitBasicLib.h"
#include "gif/NearestColour.h"
#include "gif/PpmFrames.h"
#include "module/GifFrames.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <csignal>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using converter::PlanConversion;

namespace {

std::vector<std::string> Std(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

QStringList ToQt(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list)
        out << QString::fromStdString(s);
    return out;
}

// The converter's temporary files left in a folder.
QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({".*.quorvane-*"}, QDir::Files | QDir::Hidden);
}

qint64 LeftoverSize(const QString& folder) {
    const QStringList left = Leftovers(folder);
    return left.isEmpty() ? -1 : QFileInfo(folder + u'/' + left.first()).size();
}

// A tmpfs of the given size mounted on a new folder, for as long as it lives;
// mounting needs root.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes) {
        if (::geteuid() != 0)
            return;
        int code = -1;
        RunTool("mount",
                {"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kilobytes), "tmpfs", m_dir.path()},
                &code);
        m_mounted = code == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            QProcess::execute("umount", {m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

QString Converter() {
    return BinDir() + QStringLiteral("Report.exe");
}

// A copy of the converter in a folder of out's without the pictures module
// beside it: the converter with ffmpeg alone. "" when it cannot be made.
QString ConverterAlone(const QTemporaryDir& out) {
    const QString alone = out.filePath("alone/Report.exe");
    return QDir().mkpath(out.filePath("alone")) && QFile::copy(Converter(), alone) ? alone : QString();
}

// Runs Report.exe with an ffmpeg and an ffprobe that fail ahead of the real
// ones on its PATH: what it makes then comes from its own module. Returns
// its exit code, -1 when it crashed.
int RunWithFailingFfmpeg(const QStringList& args, const QString& scratch) {
    const QString tools = scratch + QStringLiteral("/failing tools");
    QDir().mkpath(tools);
    for (const QString tool : {"ffmpeg", "ffprobe"}) {
        WriteAll(tools + u'/' + tool, "#!/bin/sh\nexit 3\n");
        QFile::setPermissions(tools + u'/' + tool, QFile::ReadOwner | QFile::ExeOwner);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + u':' + env.value("PATH"));
    p.setProcessEnvironment(env);
    p.start(Converter(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.exitCode();
}

// A GIF's frames as a viewer shows them, each with the moment it appears
// and how long it stays, in milliseconds.
struct ShownFrame {
    QImage picture;
    double at = 0;
    int delay = 0;
};
// Nothing, with a warning, for a GIF that a strict decoder refuses.
QList<ShownFrame> GifFrames(const QString& gif) {
    QList<ShownFrame> frames;
    if (const QString problems = StrictGifProblems(gif); !problems.isEmpty()) {
        qWarning("%s: %s", qPrintable(gif), qPrintable(problems));
        return frames;
    }
    QImageReader reader(gif);
    int elapsed = 0; // in milliseconds
    for (QImage picture; reader.read(&picture);) {
        frames.append({picture, elapsed / 1000.0, reader.nextImageDelay()});
        elapsed += reader.nextImageDelay();
    }
    return frames;
}

// Frames of busy and flat content: on the left a moving gradient with grain
// that changes every frame, on the right flat panels, one of which moves.
std::vector<std::vector<uint8_t>> BusyFrames(int width, int height, int count) {
    std::vector<std::vector<uint8_t>> frames;
    uint32_t noise = 12345;
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> frame(size_t(width * height * 3));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &frame[size_t((y * width + x) * 3)];
                noise = noise * 1664525u + 1013904223u;
                if (x < width / 2) {
                    p[0] = uint8_t((x * 5 + k * 7) & 0xFF);
                    p[1] = uint8_t((y * 4 + int(noise >> 28)) & 0xFF);
                    p[2] = uint8_t((x + y + k * 3) & 0xFF);
                } else {
                    const bool box = y > 20 && y < 40 && x > width / 2 + k * 3 && x < width / 2 + k * 3 + 12;
                    p[0] = box ? 230 : 240;
                    p[1] = box ? 20 : 240;
                    p[2] = box ? 40 : 235;
                }
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

// Writes the frames to a GIF with the converter's own encoder.
bool EncodeGif(const QString& gif, int width, int height, const converter::GifSettings& settings,
               const std::vector<std::vector<uint8_t>>& frames) {
    const int fd = ::open(QFile::encodeName(gif).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    {
        converter::GifEncoder encoder(fd, width, height, settings);
        for (const auto& frame : frames)
            encoder.addFrame(frame.data());
        encoder.finish();
    }
    return ::close(fd) == 0;
}

// The first frame of a GIF of a timed clip that is not the size asked for,
// or does not show the moment at which it appears: the clip's nearest frame,
// its time read from its greys, which the palette may shift a little. Each
// frame is turned back by rotate degrees first, as the clip was made. ""
// when every frame is right.
QString FrameOffItsMoment(const QList<ShownFrame>& frames, QSize size, int fps, int rotate = 0) {
    for (const ShownFrame& frame : frames) {
        if (frame.picture.size() != size)
            return QStringLiteral("the frame at %1 s is %2x%3")
                .arg(frame.at)
                .arg(frame.picture.width())
                .arg(frame.picture.height());
        const double shown = TimeShown(frame.picture.transformed(QTransform().rotate(rotate)));
        if (qAbs(shown - frame.at) > 1.0 / fps + 0.03)
            return QStringLiteral("the frame at %1 s shows %2 s").arg(frame.at).arg(shown);
    }
    return {};
}

// Hands bytes to a reader through a pipe, from a thread of its own.
QString EncodePpmBytes(const QByteArray& bytes, const QString& gif) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    std::thread feeder([&] {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(pipeFds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(pipeFds[1]);
    });
    const int out = ::open(QFile::encodeName(gif).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string error = converter::EncodeGifFromPpm(pipeFds[0], out, converter::GifSettings{});
    ::close(pipeFds[0]);
    feeder.join();
    ::close(out);
    return QString::fromStdString(error);
}

QByteArray PpmFrame(int width, int height, char grey) {
    return QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1() +
           QByteArray(width * height * 3, grey);
}

// Takes the default frame duration out of a WebM's track header, as a
// recorder that writes frames as they come leaves it out: the element becomes
// padding of the same size, so nothing else moves.
bool DropWebmFrameDurations(const QString& path) {
    QByteArray bytes = ReadAll(path);
    const qsizetype at = bytes.indexOf(QByteArray::fromHex("23E383"));
    if (at < 0 || at + 4 > bytes.size())
        return false;
    const int length = 4 + (uchar(bytes[at + 3]) & 0x7f);
    QByteArray padding(length, '\0');
    padding[0] = char(0xEC);
    padding[1] = char(0x80 | (length - 2));
    bytes.replace(at, length, padding);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestConverter : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip4;  // 4 s, 160x120
    QString clip12; // 12 s, 160x120
    QString app() const { return BinDir(); }

private slots:
    void initTestCase() {
        clip4 = dir.filePath("four seconds.mp4");
        clip12 = dir.filePath("twelve.mp4");
        QVERIFY(MakeClip(clip4, 4));
        QVERIFY(MakeClip(clip12, 12));
    }

    // ---- the pure translation

    void translatesArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ffmpeg");
        // Outputs are written under temporary names that exist already: always "-y".
        const QStringList quiet{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};
        // A clip keeps its source's look, in the one H.264 that phones play.
        const QStringList clip{"-crf", "20", "-vf",
                               "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p|yuvj420p"};
        QTest::newRow("comma times") << QStringList{"-ss", "7,5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
                                     << quiet + QStringList{"-ss", "7.5", "-t", "3", "-i", "in.mp4"} + clip +
                                            QStringList{"out.mov"};
        QTest::newRow("negative start reads from the beginning")
            << QStringList{"-ss", "-2.5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        QTest::newRow("negative comma start")
            << QStringList{"-ss", "-0,75", "-t", "3", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        QTest::newRow("a clip's own quality and filter are kept")
            << QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-crf", "30", "-vf", "hflip", "out.mov"}
            << quiet + QStringList{"-ss",  "1",  "-t",  "3",     "-i",     "in.mp4",
                                   "-crf", "30", "-vf", "hflip", "out.mov"};
        QTest::newRow("still gets one frame, at high quality")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"}
            << quiet + QStringList{"-ss",       "1.5", "-i",      "c.mov",
                                   "-frames:v", "1",   "-update", "1",
                                   "-q:v",      "2",   "-vf",     "crop=trunc(iw/2)*2:trunc(ih/2)*2",
                                   "c.jpg"};
        QTest::newRow("mjpeg preview frame unchanged")
            << QStringList{"-i",       "a.mov",    "-y", "-ss", "00:00:00", "-t",
                           "00:00:01", "-vframes", "10", "-f",  "mjpeg",    "0.jpg"}
            << quiet + QStringList{"-i",       "a.mov", "-ss", "00:00:00", "-t",   "00:00:01",
                                   "-vframes", "10",    "-f",  "mjpeg",    "0.jpg"};
        QTest::newRow("screenshots one a second")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "s%d.jpg"};
        QTest::newRow("a % in the screenshots' folder stands for itself")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "/t/50%done/s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "/t/50%%done/s%d.jpg"};
        QTest::newRow("concat may name absolute paths")
            << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "/o/output.mov"}
            << quiet + QStringList{"-f", "concat", "-safe", "0", "-i", "/o/l.txt", "/o/output.mov"};
        QTest::newRow("anything else unchanged")
            << QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"}
            << quiet + QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"};
    }
    void translatesArguments() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ffmpeg);
        QCOMPARE(ToQt(PlanConversion(Std(args)).ffmpegArgs), ffmpeg);
    }

    void gifUsesItsOwnPalette() {
        const auto plain = PlanConversion(Std({"-y", "-i", "a.mov", "a.gif"}));
        QStringList args = ToQt(plain.ffmpegArgs);
        const int at = int(args.indexOf("-filter_complex"));
        QVERIFY(at > 0);
        QVERIFY(args[at + 1].contains("palettegen"));
        QVERIFY(args[at + 1].contains("paletteuse"));
        QVERIFY(!args[at + 1].startsWith("scale="));
        QVERIFY(args.contains("-loop"));

        const auto sized = PlanConversion(Std({"-y", "-i", "a.mov", "-s", "240x320", "a.gif"}));
        args = ToQt(sized.ffmpegArgs);
        QVERIFY(!args.contains("-s"));
        QVERIFY(args[args.indexOf("-filter_complex") + 1].startsWith("scale=240:320"));
    }

    void readsConcatListsAsFfmpegDoes() {
        const std::string list =
            "file '/a/b c.mov'\r\nfile '/a/Tom'\\''s.mov'\nffconcat version 1.0\nfile x.mov\n";
        QCOMPARE(ToQt(converter::ConcatListPaths(list)),
                 QStringList({"/a/b c.mov", "/a/Tom's.mov", "x.mov"}));
    }

    // ---- the real converter

    void previewFrameLoadsAtSourceSize() {
        const QString frame = dir.filePath("0.jpg");
        QCOMPARE(RunConverterLine(PreviewFrameCommand(app(), clip4, dir.path(), 0)), 0);
        QImageReader reader(frame);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(160, 120));
    }

    void screenshotsOnePerSecondWithoutGaps() {
        QTemporaryDir shots;
        QCOMPARE(RunConverterLine(ScreenshotCommand(app(), clip12, shots.path())), 0);
        for (int i = 1; i <= 12; ++i)
            QVERIFY2(QFile::exists(ScreenshotPath(shots.path(), i)), qPrintable(QString::number(i)));
        QVERIFY(!QFile::exists(ScreenshotPath(shots.path(), 13)));
        QCOMPARE(QDir(shots.path()).entryList(QDir::Files).size(), 12);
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
        const QString gif = GifPathFor(dir.path(), clip4);
        QCOMPARE(RunConverterLine(GifCommand(app(), clip4, sizeOption, gif)), 0);
        QCOMPARE(ProbeSize(gif), size);
        QCOMPARE(ProbeFrameCount(gif), 100);
        QCOMPARE(StrictGifProblems(gif), QString());
        QImageReader reader(gif);
        QVERIFY(reader.supportsAnimation());
        QCOMPARE(reader.loopCount(), -1);
    }

    void joinSumsTheDurations() {
        QTemporaryDir out;
        const QString a = out.filePath("Tom's first clip.mp4");
        const QString b = out.filePath("zweite Datei – ü.mp4");
        QVERIFY(MakeClip(a, 2));
        QVERIFY(MakeClip(b, 3));
        QFile list(out.filePath("sourcefile.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write((JoinListLine(a) + "\r\n" + JoinListLine(b) + "\r\n").toUtf8());
        list.close();
        QString errors;
        QCOMPARE(RunConverterLine(JoinCommand(app(), out.path(), " "), &errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(qAbs(ProbeDuration(out.filePath("output.mov")) - 5.0) < 0.2);
        QCOMPARE(ProbeSize(out.filePath("output.mov")), QSize(160, 120));
    }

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
            ScopedLocale scoped(locale);
            lines = EasyLivePhotoCommands(app(), clip12, length, index, 1.0f, sizeOption, target);
        }
        for (const QString& line : lines) {
            QString errors;
            QCOMPARE(RunConverterLine(line, &errors), 0);
        }
        QVERIFY(qAbs(ProbeDuration(target.clipPath()) - length.toDouble()) < 0.15);
        QCOMPARE(ProbeSize(target.clipPath()), size);
        QImageReader reader(target.photoPath());
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.imageCount(), 1);
        QCOMPARE(reader.read().size(), size);
    }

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
        QFile::copy(clip4, source);
        const QByteArray before = ReadAll(source);
        QString errors;
        QVERIFY(RunConverterLine(Converter() + " -ss 1 -y -i " + QuotePath(source) + " " + QuotePath(source),
                                 &errors) != 0);
        QVERIFY2(errors.contains("input"), qPrintable(errors));

        // Through a join list too.
        QFile list(out.filePath("sourcefile.txt"));
        list.open(QIODevice::WriteOnly);
        list.write(JoinListLine(source).toUtf8() + "\r\n");
        list.close();
        QVERIFY(RunConverterLine(Converter() + " -y -f concat -i " + QuotePath(list.fileName()) + " " +
                                 QuotePath(source)) != 0);

        QCOMPARE(ReadAll(source), before);
    }

    void missingFfmpegExitsWith127() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("nowhere"));
        p.setProcessEnvironment(env);
        p.start(Converter(), {"-y", "-i", clip4, dir.filePath("x.mov")});
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 127);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).trimmed().split(u'\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains("ffmpeg"));
    }

    void failuresKeepFfmpegsExitCode() {
        QString errors;
        const int code = RunConverterLine(Converter() + " -y -i " + QuotePath(dir.filePath("missing.mp4")) +
                                              " " + QuotePath(dir.filePath("y.mov")),
                                          &errors);
        QVERIFY(code != 0 && code != 127);
        QVERIFY(!errors.isEmpty());
        QVERIFY(!errors.contains("ffmpeg version")); // no banner
    }

    // ---- only whole results reach the output folder

    void stoppedConverterLeavesTheEarlierFile_data() {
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
        WriteAll(final, earlier);
        QStringList args;
        if (kind == "clip") {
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
        p.start(Converter(), args + (kind == "gif" ? QStringList() : slowly) + QStringList{final});
        QVERIFY(p.waitForStarted());
        // ffmpeg has begun writing the result.
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(out.path()) > 0, Patience);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(-1));
        if (signal != SIGKILL) {
            // Stopped, whatever ffmpeg's own exit code was.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 128 + signal);
        }
        QCOMPARE(ReadAll(final), earlier);
        if (signal == SIGKILL) {
            // Nothing can clean up after SIGKILL; the next run for that output does.
            QTRY_VERIFY_WITH_TIMEOUT(RunTool("pgrep", {"-f", out.path()}).trimmed().isEmpty(), Patience);
            QCOMPARE(RunConverterLine(Converter() + " -ss 0 -t 1 -y -i " + QuotePath(clip4) + "  " +
                                      QuotePath(final)),
                     0);
            QVERIFY(ReadAll(final) != earlier);
        }
        QCOMPARE(Leftovers(out.path()), QStringList());
    }

    void keepsFilesThatOnlyLookLikeLeftovers_data() {
        QTest::addColumn<QString>("name");
        // The names of an older converter's temporary files, a user's file
        // named the same way, and one of a converter that still runs (pid 1).
        QTest::newRow("without a pid") << ".four.quorvane-Ab12Cd.gif";
        QTest::newRow("of a running process") << ".four.quorvane-1-Ab12Cd.gif";
    }
    void keepsFilesThatOnlyLookLikeLeftovers() {
        QFETCH(QString, name);
        QTemporaryDir out;
        WriteAll(out.filePath(name), "the user's own");
        QCOMPARE(RunConverterLine(GifCommand(app(), clip4, " -s 32x24 ", out.filePath("four.gif"))), 0);
        QCOMPARE(ReadAll(out.filePath(name)), QByteArray("the user's own"));
    }

    void outputFolderRemovedMidJobSaysSo() {
        QTemporaryDir out;
        const QString folder = out.filePath("results");
        QVERIFY(QDir().mkpath(folder));
        QProcess p;
        p.start(Converter(), {"-y", "-i", clip12, "-s", "640x480", folder + "/twelve.gif"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(folder) > 0, Patience);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 1);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(errors.contains("the folder " + folder + " was removed"), qPrintable(errors));
        QVERIFY(!errors.contains("wrote nothing"));
    }

    void twoConvertersWritingOneOutput() {
        // The first is slow; the second, started while the first writes,
        // must not take the first's temporary file for a leftover.
        QTemporaryDir out;
        const QString final = out.filePath("twelve.gif");
        QProcess first;
        first.start(Converter(), {"-y", "-i", clip12, "-s", "640x480", final});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LeftoverSize(out.path()) > 0, Patience);
        QCOMPARE(RunConverterLine(GifCommand(app(), clip4, " -s 32x24 ", final)), 0);
        QVERIFY(first.waitForFinished(-1));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 first.readAllStandardError().constData());
        QCOMPARE(ProbeSize(final), QSize(640, 480));
        QCOMPARE(Leftovers(out.path()), QStringList());
    }

    void fullDiskLeavesTheEarlierFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("GIF") << "gif";
        QTest::newRow("join") << "join";
        QTest::newRow("room for the clip, not for the Live Photo data") << "tagging";
    }
    void fullDiskLeavesTheEarlierFile() {
        QFETCH(QString, kind);
        // The clip that the tagging row makes, measured on an ordinary disk.
        QTemporaryDir measure;
        const QString clipLine = " -ss 0 -t 3 -y -i " + QuotePath(clip4) + "   ";
        QCOMPARE(RunConverterLine(Converter() + clipLine + QuotePath(measure.filePath("ouput.mov"))), 0);
        const qint64 clipSize = QFileInfo(measure.filePath("ouput.mov")).size();

        SmallDisk disk(kind == "tagging" ? int(clipSize * 3 / 2 / 1024) : 64);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        const QString final = disk.path() + (kind == "gif" ? "/four.gif" : "/ouput.mov");
        const QByteArray earlier = "earlier";
        WriteAll(final, earlier);
        QString line;
        if (kind == "gif") {
            line = Converter() + " -y -i " + QuotePath(clip4) + "   " + QuotePath(final);
        } else if (kind == "join") {
            QTemporaryDir lists;
            const QString list = lists.filePath("sourcefile.txt");
            WriteAll(list, (JoinListLine(clip12) + "\r\n" + JoinListLine(clip4) + "\r\n").toUtf8());
            line = Converter() + " -y -f concat -i  " + QuotePath(list) + "  " + QuotePath(final);
        } else {
            line = Converter() + clipLine + QuotePath(final);
        }
        QString errors;
        QVERIFY(RunConverterLine(line, &errors) != 0);
        QVERIFY2(!errors.isEmpty(), "a reason on stderr");
        QCOMPARE(ReadAll(final), earlier);
        QCOMPARE(Leftovers(disk.path()), QStringList());
    }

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
        const QString source = input == "clip"     ? clip4
                               : input == "folder" ? out.path()
                                                   : out.filePath("gone.mp4");
        QString errors;
        QCOMPARE(RunConverterLine(Converter() + " " + options + " -y -i " + QuotePath(source) + "  " +
                                      QuotePath(out.filePath("ouput.mov")),
                                  &errors),
                 1);
        QVERIFY2(errors.contains(reason), qPrintable(errors));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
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
        const QString timed = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(timed, 1.2, {160, 120}, 30));
        const QString clip = out.filePath("turned.mov");
        QVERIFY(RunFfmpeg(
            {"-i", timed, "-c", "copy", "-metadata:s:v:0", "rotate=" + QString::number(rotate), clip}));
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
        QVERIFY2(frames.size() >= ProbeFrameCount(timed) * 9 / 10,
                 qPrintable(QString::number(frames.size())));
        const QSize upright = rotate % 180 ? QSize(120, 160) : QSize(160, 120);
        const QString off = FrameOffItsMoment(frames, size.isEmpty() ? upright : QSize(80, 60), 30, rotate);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        const double seconds = frames.last().at + frames.last().delay / 1000.0;
        QVERIFY2(qAbs(seconds - ProbeDuration(timed)) <= 1.0 / 30 + 0.005,
                 qPrintable(QString::number(seconds)));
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

    // A phone's motion photo: a cover picture of one frame as the first
    // video track, larger, beside the moving one. Every output is made of
    // the moving track, with the pictures module and with ffmpeg alone.
    void theMovingTrackIsTheClip_data() {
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
        const QStringList hevc{"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"};
        const QString moving = out.filePath("moving.mp4");
        QVERIFY(MakeTimedClip(moving, 2, {160, 120}, 30, 0, hevc));
        const QString cover = out.filePath("cover.mp4");
        QVERIFY(
            RunFfmpeg(QStringList{"-f", "lavfi", "-i", "color=red:size=320x240:rate=30", "-frames:v", "1"} +
                      hevc + QStringList{cover}));
        const QString motion = out.filePath("motion photo.mp4");
        QVERIFY(RunFfmpeg({"-i", cover, "-i", moving, "-map", "0:v", "-map", "1:v", "-c", "copy", motion}));
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        const QString made = out.filePath(output);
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
            const QList<ShownFrame> frames = GifFrames(made);
            QVERIFY2(frames.size() >= 54, qPrintable(QString::number(frames.size())));
            const QString off = FrameOffItsMoment(frames, QSize(160, 120), 30);
            QVERIFY2(off.isEmpty(), qPrintable(off));
        } else if (output.contains("%d")) {
            for (int k = 0; k < 2; ++k) {
                const QImage picture(out.filePath(QStringLiteral("screenshot%1.jpg").arg(k + 1)));
                QCOMPARE(picture.size(), QSize(160, 120));
                QVERIFY(qAbs(TimeShown(picture) - k) < 0.02);
            }
            QVERIFY(!QFile::exists(out.filePath("screenshot3.jpg")));
        } else if (output.endsWith(".mov")) {
            QCOMPARE(ProbeSize(made), QSize(160, 120));
            QVERIFY(qAbs(TimeShown(FrameAt(made, 0.2)) - 0.7) < 0.02);
        } else {
            const QImage picture(made);
            QCOMPARE(picture.size(), QSize(160, 120));
            QVERIFY(qAbs(TimeShown(picture) - (output == "ouput.jpg" ? 1.0 : 0.0)) < 0.02);
        }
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
            QVERIFY2(frames.size() >= 80 && frames.size() <= 92, qPrintable(QString::number(frames.size())));
            const double seconds = frames.last().at + frames.last().delay / 1000.0;
            QVERIFY2(seconds < 3.1, qPrintable(QString::number(seconds)));
            // Each frame in its order, the last of them the clip's end.
            double before = -1;
            for (const ShownFrame& frame : frames) {
                const double shown = TimeShown(frame.picture);
                QVERIFY2(shown >= before - 0.03,
                         qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(before)));
                before = shown;
            }
            QVERIFY(before > 2.9);
        } else {
            QVERIFY(QDir().mkpath(out.filePath("pictures")));
            QVERIFY2(RunConverterLine(QuotePath(converter) + " -y -i " + QuotePath(gap) + "  -r 1  " +
                                          QuotePath(out.filePath("pictures/screenshot%d.jpg")),
                                      &errors) == 0,
                     qPrintable(errors));
            const QStringList made = QDir(out.filePath("pictures")).entryList(QDir::Files);
            QVERIFY2(made.size() >= 3 && made.size() <= 5, qPrintable(QString::number(made.size())));
            double before = -1;
            for (int k = 1; k <= made.size(); ++k) {
                const double shown =
                    TimeShown(QImage(out.filePath(QStringLiteral("pictures/screenshot%1.jpg").arg(k))));
                QVERIFY2(shown > before, qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(before)));
                before = shown;
            }
            QVERIFY(before >= 1.5); // a picture of the part after the break
        }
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

    // A picture that stays longer than one GIF frame can last (655.35 s) is
    // carried on by frames that change nothing.
    void gifKeepsAStillPictureForLong() {
        QTemporaryDir out;
        converter::GifSettings settings;
        settings.framesPerSecond = 1;
        const QString gif = out.filePath("still.gif");
        std::vector<std::vector<uint8_t>> pictures(700, std::vector<uint8_t>(8 * 6 * 3, 0x80));
        pictures.push_back(std::vector<uint8_t>(8 * 6 * 3, 0xFF));
        QVERIFY(EncodeGif(gif, 8, 6, settings, pictures));
        const QList<ShownFrame> frames = GifFrames(gif);
        QVERIFY(frames.size() >= 3);
        QCOMPARE(frames.last().at, 700.0);
        // The palette may round a colour by a step.
        const auto near = [](const QImage& picture, int grey) {
            const QColor c = picture.pixelColor(4, 3);
            return qAbs(c.red() - grey) <= 2 && qAbs(c.green() - grey) <= 2 && qAbs(c.blue() - grey) <= 2;
        };
        QVERIFY(near(frames.last().picture, 0xFF));
        for (const ShownFrame& frame : frames.mid(0, frames.size() - 1))
            QVERIFY(near(frame.picture, 0x80));
    }

    // Every pixel of every frame, as a viewer draws it, stays near the
    // source: the palettes, the pixels left as they were, the lossy
    // compression and the code tables all take part, on busy and flat
    // content, and on a frame of more colours than a palette holds.
    void gifFramesAreCloseToTheSource() {
        QTemporaryDir out;
        const int width = 96, height = 64;
        const std::vector<std::vector<uint8_t>> frames = BusyFrames(width, height, 12);
        const QString gif = out.filePath("busy.gif");
        QVERIFY(EncodeGif(gif, width, height, converter::GifSettings{}, frames));
        const QList<ShownFrame> shown = GifFrames(gif);
        QCOMPARE(shown.size(), int(frames.size()));
        for (int k = 0; k < shown.size(); ++k) {
            QCOMPARE(shown[k].at, k / 25.0);
            const QImage picture = shown[k].picture.convertToFormat(QImage::Format_RGB888);
            double total = 0;
            int worst = 0;
            for (int y = 0; y < height; ++y) {
                const uchar* line = picture.constScanLine(y);
                for (int x = 0; x < width * 3; ++x) {
                    const int error = qAbs(int(line[x]) - int(frames[size_t(k)][size_t(y * width * 3 + x)]));
                    total += error;
                    worst = qMax(worst, error);
                }
            }
            const double mean = total / (width * height * 3);
            QVERIFY2(
                mean < 4 && worst <= 48,
                qPrintable(QStringLiteral("frame %1: mean error %2, worst %3").arg(k).arg(mean).arg(worst)));
        }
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

    // Grain that changes every frame moves many pixels a little, and the
    // next frame's palette may have no colour as near to such a pixel as
    // the one already shown: then the shown one stays. Without the lossy
    // compression (which may trade a little nearness for bytes), no pixel is
    // ever redrawn farther from its source than it was shown.
    void gifNeverRedrawsAPixelFartherFromItsSource() {
        QTemporaryDir out;
        const int width = 96, height = 64;
        const std::vector<std::vector<uint8_t>> frames = BusyFrames(width, height, 12);
        converter::GifSettings settings;
        settings.lossiness = 0;
        const QString gif = out.filePath("grain.gif");
        QVERIFY(EncodeGif(gif, width, height, settings, frames));
        const QList<ShownFrame> shown = GifFrames(gif);
        QCOMPARE(shown.size(), int(frames.size()));
        for (int k = 1; k < shown.size(); ++k) {
            const QImage before = shown[k - 1].picture.convertToFormat(QImage::Format_RGB888);
            const QImage now = shown[k].picture.convertToFormat(QImage::Format_RGB888);
            int farther = 0;
            for (int y = 0; y < height; ++y) {
                const uchar* b = before.constScanLine(y);
                const uchar* n = now.constScanLine(y);
                const uint8_t* s = &frames[size_t(k)][size_t(y * width * 3)];
                for (int x = 0; x < width * 3; x += 3) {
                    const int was = converter::Distance(s[x], s[x + 1], s[x + 2], b[x], b[x + 1], b[x + 2]);
                    const int is = converter::Distance(s[x], s[x + 1], s[x + 2], n[x], n[x + 1], n[x + 2]);
                    farther += is > was;
                }
            }
            QVERIFY2(farther == 0,
                     qPrintable(QStringLiteral("frame %1: %2 pixels redrawn farther from the source")
                                    .arg(k)
                                    .arg(farther)));
        }
    }

    // The iPhone's own Live Photo movie (variable frame rate, 1440x1080, with
    // sound and metadata tracks) becomes a GIF as long as the movie, whose
    // frames are the movie's frames, in order.
    void gifOfAnIphoneLivePhoto() {
        const QString movie = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/train.mov";
        QVERIFY2(QFile::exists(movie), qPrintable("no fixture at " + movie));
        QTemporaryDir out;
        const QString gif = GifPathFor(out.path(), movie);
        QCOMPARE(RunConverterLine(GifCommand(app(), movie, " -s 360x270 ", gif)), 0);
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

    // What ffmpeg hands the GIF encoder is checked as it comes.
    void gifEncoderRefusesBrokenFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QByteArray() << "the video has no frames";
        QTest::newRow("not a picture")
            << QByteArray("GIF89a") << "the decoded frames are not in the expected form";
        QTest::newRow("cut short") << PpmFrame(4, 4, 1).chopped(5) << "a decoded frame ends early";
        QTest::newRow("a new size") << PpmFrame(4, 4, 1) + PpmFrame(4, 5, 1)
                                    << "the decoded frames change size";
        QTest::newRow("16 bits") << QByteArray("P6 4 4 65535\n") + QByteArray(96, 0)
                                 << "the decoded frames are not 8-bit RGB";
        QTest::newRow("too wide") << QByteArray("P6 70000 4 255\n") << "a GIF cannot be 70000x4 pixels";
        QTest::newRow("too large") << QByteArray("P6 60000 60000 255\n")
                                   << "a GIF cannot be 60000x60000 pixels";
    }
    void gifEncoderRefusesBrokenFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir out;
        QCOMPARE(EncodePpmBytes(bytes, out.filePath("x.gif")), reason);
    }

    // Screenshot k+1 is the frame on the screen at k s, whether or not each
    // second has a keyframe of its own, with B-frames that nothing refers
    // to, open groups of pictures, 10 bits, and turned phone clips. The
    // converter's own decoding must take the H.264 and HEVC rows itself
    // (inProcess); ffmpeg's filters make the others.
    void screenshotsAreTheFramesAtWholeSeconds_data() {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("keyframeEvery");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("encoding");
        // The rotation written in the file, and how many quarter turns
        // clockwise ffmpeg gives the picture to show it upright.
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<bool>("inProcess");
        const QStringList h264;
        QTest::newRow("a keyframe at each second") << 30 << 30 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("a keyframe every 1.5 s") << 30 << 45 << "mp4" << h264 << 0 << 0 << true;
        QTest::newRow("a keyframe every 10 s") << 30 << 300 << "mp4" << h264 << 0 << 0 << true;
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
        const auto check = [&](const QString& folder) {
            QCOMPARE(QDir(folder).entryList({"screenshot*.jpg"}, QDir::Files).size(), 6);
            for (int k = 0; k < 6; ++k) {
                const QImage picture(folder + QStringLiteral("/screenshot%1.jpg").arg(k + 1));
                QCOMPARE(picture.size(), quarterTurns % 2 ? QSize(120, 160) : QSize(160, 120));
                // Turned back, as the clip was made.
                const double shown = TimeShown(picture.transformed(QTransform().rotate(-90 * quarterTurns)));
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
        if (QTest::currentTestFailed())
            return;
        const QString direct = out.filePath("direct");
        QVERIFY(QDir().mkpath(direct));
        double share = 0;
        const converter::DecodeResult result = converter::PicturesEachSecond(
            clip.toStdString(), (direct + "/screenshot%d.jpg").toStdString(),
            [&](double done) {
                QVERIFY(done >= share);
                share = done;
            },
            [] { return false; });
        QCOMPARE(result.outcome,
                 inProcess ? converter::DecodeOutcome::Made : converter::DecodeOutcome::NotTaken);
        if (inProcess) {
            QCOMPARE(share, 1.0);
            check(direct);
        } else {
            QCOMPARE(QDir(direct).entryList(QDir::Files), QStringList());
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
        QCOMPARE(RunConverterLine(GifCommand(app(), clip, " -s 80x60 ", gif), &errors), 0);
        QCOMPARE(ProbeSize(gif), QSize(80, 60));
        const QList<ShownFrame> shown = GifFrames(gif);
        QCOMPARE(shown.size(), 50);
        QCOMPARE(shown.front().delay, 40);
    }

    // The converter asks ffmpeg's libraries what it used to ask ffprobe: the
    // input's length and its video's frame rates, on which a GIF's rate and
    // the progress panel rest. They must say the same.
    void probeSaysWhatFfprobeSays_data() {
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
            made = {"-f",        "lavfi",
                    "-i",        "testsrc2=size=96x64:rate=60:duration=3",
                    "-vf",       "select='lt(n,60)+not(mod(n,3))'",
                    "-fps_mode", "vfr",
                    input};
        } else if (kind == "concat") {
            input = out.filePath("sourcefile.txt");
            QVERIFY(MakeClip(out.filePath("a.mov"), 1.5, {96, 64}, 30));
            QVERIFY(MakeClip(out.filePath("b c.mov"), 2, {96, 64}, 30));
            WriteAll(input, (JoinListLine(out.filePath("a.mov")) + "\r\n" +
                             JoinListLine(out.filePath("b c.mov")) + "\r\n")
                                .toUtf8());
        } else {
            made = {"-f",   "lavfi",   "-i", "testsrc2=size=96x64:rate=30000/1001:duration=2.5",
                    "-f",   "lavfi",   "-i", "sine=duration=3",
                    "-c:v", "libx264", input};
        }
        if (!made.isEmpty())
            QVERIFY(RunFfmpeg(made));
        const bool concat = kind == "concat";
        const QStringList asList = concat ? QStringList{"-f", "concat", "-safe", "0"} : QStringList();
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
            QVERIFY(RunFfmpeg(
                {"-i", movie, "-vf", QStringLiteral("select=lte(t\\,%1)").arg(k), "-update", "1", expected}));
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
                    difference +=
                        qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
                }
            }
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
        // the pictures take long enough to be stopped on their way.
        QVERIFY(MakeTimedClip(clip, 60, {640, 480}, 30, 1800,
                              {"-sc_threshold", "0", "-vf",
                               "split[a][b];[b]crop=iw/4:ih:0:0,noise=alls=40:allf=t[n];[a][n]overlay=0:0"}));
        const QString folder = out.filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        QProcess p;
        p.start(Converter(), SplitCommandLine(ScreenshotCommand(app(), clip, folder), Converter()).arguments);
        QVERIFY(p.waitForStarted());
        // A few pictures are made, out of sight until the series is done.
        const auto staged = [&] {
            const QStringList series =
                QDir(folder).entryList({".quorvane-series-*"}, QDir::Dirs | QDir::Hidden);
            return series.isEmpty() ? 0 : QDir(folder + u'/' + series.first()).entryList(QDir::Files).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(staged() >= 3, Patience);
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        // The pictures from the first on, each whole, and nothing else.
        const QStringList kept =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(kept.size() >= 3 && kept.size() < 60);
        for (int i = 1; i <= kept.size(); ++i) {
            const QImage picture(ScreenshotPath(folder, i));
            QVERIFY2(!picture.isNull(), qPrintable(ScreenshotPath(folder, i)));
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
        const QString appPath = module ? app() : QFileInfo(ConverterAlone(tools)).path() + u'/';
        QTemporaryDir out;
        const QString clip = out.filePath("timed.mp4");
        QVERIFY(MakeTimedClip(clip, 3, {160, 120}, 30));
        const QString folder = out.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        const QString victim = out.filePath("precious.txt");
        WriteAll(victim, "not a picture");
        if (plantedLink)
            QVERIFY(QFile::link(victim, ScreenshotPath(folder, 2)));
        QString errors;
        QCOMPARE(RunConverterLine(ScreenshotCommand(appPath, clip, folder), &errors), 0);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
        QVERIFY(!QFileInfo(ScreenshotPath(folder, 2)).isSymLink());
        QCOMPARE(qRound(TimeShown(QImage(ScreenshotPath(folder, 2)))), 1);
        QCOMPARE(qRound(TimeShown(QImage(ScreenshotPath(folder, 3)))), 2);
        QCOMPARE(ReadAll(victim), QByteArray("not a picture"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folderName});
    }

    void percentInAFolderNameIsNoPictureSeries() {
        QTemporaryDir out;
        const QString folder = out.filePath("50%done");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(RunConverterLine(Converter() + " -ss 1 -y -i " + QuotePath(clip4) + "   " +
                                  QuotePath(folder + "/ouput.jpg")),
                 0);
        QVERIFY(QImage(folder + "/ouput.jpg").size() == QSize(160, 120));
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"50%done"});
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
        QTest::newRow("answers out of range, GIF") << "bad_answers"
                                                   << "clip.gif" << 1 << "";
        QTest::newRow("answers out of range, pictures")
            << "bad_answers"
            << "shot%d.jpg" << 1 << "the pictures module gave an unknown answer (7)";
    }
    void untrustedPicturesModule() {
        QFETCH(QString, module);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const QString folder =
            dir.filePath(module + u' ' + QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(folder + "/out"));
        QVERIFY(QFile::copy(Converter(), folder + "/Report.exe"));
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
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(errors));
        QVERIFY2(errors.contains(says), qPrintable(errors));
        const QStringList made = QDir(folder + "/out").entryList(QDir::Files | QDir::Hidden);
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
        const QString folder = dir.filePath(QStringLiteral("hanging ffprobe %1").arg(signal));
        QVERIFY(QDir().mkpath(folder + "/tools"));
        QVERIFY(QFile::copy(Converter(), folder + "/Report.exe"));
        const QString pidFile = folder + "/ffprobe.pid";
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!ffmpeg.isEmpty());
        WriteAll(folder + "/tools/ffmpeg", "#!/bin/sh\nexec '" + ffmpeg.toUtf8() + "' \"$@\"\n");
        WriteAll(folder + "/tools/ffprobe", "#!/bin/sh\necho $$ > \"$PID_FILE\"\nexec sleep 100000\n");
        for (const QString tool : {"ffmpeg", "ffprobe"})
            QFile::setPermissions(folder + "/tools/" + tool, QFile::ReadOwner | QFile::ExeOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", folder + "/tools:" + env.value("PATH"));
        env.insert("PID_FILE", pidFile);
        p.setProcessEnvironment(env);
        p.start(folder + "/Report.exe", {"-y", "-i", clip4, folder + "/clip.gif"});
        QVERIFY(p.waitForStarted());
        qint64 ffprobe = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(pidFile) && (ffprobe = ReadAll(pidFile).trimmed().toLongLong()) > 0, Patience);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(-1));
        if (converterEnds) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 128 + signal);
        }
        // Gone, or a zombie that no one has reaped yet.
        const auto gone = [&] {
            const QString stat = QStringLiteral("/proc/%1/stat").arg(ffprobe);
            return !QFile::exists(stat) || ReadAll(stat).contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone(), Patience);
        QVERIFY(!QFile::exists(folder + "/clip.gif"));
    }

    void stoppingTheConverterStopsFfmpeg() {
        // A long encode: a minute of generated video.
        QProcess p;
        p.start(Converter(), {"-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=60", "-c:v",
                              "libx264", "-preset", "veryslow", dir.filePath("long.mov")});
        QVERIFY(p.waitForStarted());
        qint64 child = 0;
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

QUORVANE_TEST_MAIN(TestConverter, QCoreApplication)
#include "tst_converter.moc"
