// Live Photo metadata written by Report.exe: checked with exiftool as an
// independent reader, and with ffmpeg that the movie still decodes the same.
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/UnitBasicLib.h"
#include "movies/Capture.h"
#include "movies/IsoBmff.h"
#include "movies/LivePhoto.h"
#include "photos/JpegExif.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

using namespace converter;

namespace {

// Hashes of every decoded video frame.
QString FrameHashes(const QString& file) {
    return RunTool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
}

std::string S(const QString& s) {
    return s.toStdString();
}

// Rewrites a movie's 32-bit chunk offsets as 64-bit ones.
void UseWideOffsets(const QString& file) {
    Movie movie = ReadMovie(S(file));
    for (Box* trak : movie.moov.findAll("trak")) {
        Box* stbl = trak->path("mdia/minf/stbl");
        Box* stco = stbl->find("stco");
        QVERIFY(stco);
        Bytes wide(stco->data.begin(), stco->data.begin() + 8);
        for (size_t i = 0; i < ReadU32(stco->data.data() + 4); ++i)
            PutU64(wide, ReadU32(stco->data.data() + 8 + 4 * i));
        *stco = Leaf("co64", wide);
    }
    WriteMovie(movie, {}, 0);
}

const QString Fixture = QStringLiteral(QUORVANE_FIXTURES) + "iphone-live-photo/";

const QString Iphone6Movie = QStringLiteral(QUORVANE_FIXTURES) + "iphone6-movie/iphone6-with-gps.mov";
const QString Iphone15Movie = QStringLiteral(QUORVANE_FIXTURES) + "iphone15pro-live-photo/IMG_4394.mov";

// What in a file of a pair names the source's files: the source's folder,
// its name, or its file stamp (device:inode:size:time), in any tag ffprobe
// or exiftool lists or anywhere in its bytes; "" when nothing does.
QString WhatNamesTheSource(const QString& file, const QString& source) {
    // But for where the file itself lies, which the tools tell too.
    QString tags = RunTool("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-show_data", file}) +
                   RunTool("exiftool", {"-a", "-u", "-G1", "-s", "--System:all", file});
    tags.remove(QRegularExpression("^filename=.*$", QRegularExpression::MultilineOption));
    const QString bytes = QString::fromLatin1(ReadAll(file));
    const QFileInfo info(source);
    for (const QString& part : {info.absolutePath(), info.dir().dirName(), info.completeBaseName()}) {
        if (tags.contains(part, Qt::CaseInsensitive) || bytes.contains(part))
            return part;
    }
    const QString inode = RunTool("stat", {"-c", "%i", source}).trimmed();
    if (tags.contains(QRegularExpression("\\d+:" + inode + ":\\d+:\\d+")))
        return "the file stamp";
    return {};
}

bool HoldsStillTime(const Box& trak) {
    const Box* stsd = trak.path("mdia/minf/stbl/stsd");
    return trak.type == "trak" && stsd &&
           QByteArray(reinterpret_cast<const char*>(stsd->data.data()), int(stsd->data.size()))
               .contains("still-image-time");
}

const Box* StillTimeTrackOf(const Movie& movie) {
    for (const Box& trak : movie.moov.children) {
        if (HoldsStillTime(trak))
            return &trak;
    }
    return nullptr;
}

// A box tree as the list of its boxes' paths, in file order.
QStringList Shape(const Box& box, const QString& parent = {}) {
    const QString path =
        parent.isEmpty() ? QString::fromStdString(box.type) : parent + u'/' + box.type.c_str();
    QStringList shape{path};
    for (const Box& child : box.children)
        shape += Shape(child, path);
    return shape;
}

QByteArray BytesAt(const Box& trak, const char* path) {
    const Box* box = trak.path(path);
    return box ? QByteArray(reinterpret_cast<const char*>(box->data.data()), int(box->data.size()))
               : QByteArray();
}

// A source whose keys say what a test asks: a clip tagged with the capture,
// the text of its date then replaced by dateText (of the same length) and
// its software's value typed as a number, when asked.
QString SourceWithKeys(const QString& clip, const QString& path, const Capture& capture,
                       const QString& dateText = {}, bool softwareAsNumber = false) {
    if (!QFile::copy(clip, path))
        return {};
    TagMovie(S(path), "00000000-0000-4000-8000-000000000001", 1.0, capture);
    QByteArray bytes = ReadAll(path);
    if (!dateText.isEmpty()) {
        const QByteArray written = QByteArray::fromStdString(DateText(*capture.when));
        if (written.size() != dateText.size() || !bytes.contains(written))
            return {};
        bytes.replace(written, dateText.toLatin1());
    }
    if (softwareAsNumber) {
        const QByteArray text = QByteArray("data\0\0\0\x01\0\0\0\0", 12) + capture.software.c_str();
        const qsizetype at = bytes.indexOf(text);
        if (at < 0)
            return {};
        bytes[at + 7] = 0x15; // a signed integer
    }
    WriteAll(path, bytes);
    return path;
}

// A box: its size, its type and its contents.
QByteArray HeifBox(const char* type, const QByteArray& contents) {
    QByteArray box;
    const quint32 size = quint32(8 + contents.size());
    box += char(size >> 24);
    box += char(size >> 16);
    box += char(size >> 8);
    box += char(size);
    return box + type + contents;
}

// A HEIF file whose Exif item is made of the given extents (offset and
// length each), padded to at least padTo bytes.
QByteArray HeifWithExifExtents(const QList<QPair<quint32, quint32>>& extents, int padTo = 0) {
    const QByteArray ftyp = HeifBox("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const QByteArray hdlr = HeifBox("hdlr", QByteArray(8, 0) + "pict" + QByteArray(13, 0));
    const QByteArray infe = HeifBox("infe", QByteArray("\x02\0\0\0", 4) + BigEndian(1, 2) + BigEndian(0, 2) +
                                                "Exif" + QByteArray(1, 0));
    const QByteArray iinf = HeifBox("iinf", QByteArray(4, 0) + BigEndian(1, 2) + infe);
    QByteArray item = BigEndian(1, 2) + BigEndian(0, 2) + BigEndian(0, 2) + BigEndian(extents.size(), 2);
    for (const auto& [offset, length] : extents)
        item += BigEndian(offset, 4) + BigEndian(length, 4);
    const QByteArray iloc = HeifBox("iloc", QByteArray("\x01\0\0\0\x44\0", 6) + BigEndian(1, 2) + item);
    const QByteArray meta = HeifBox("meta", QByteArray(4, 0) + hdlr + iinf + iloc);
    const QByteArray head = ftyp + meta;
    return head + HeifBox("mdat", QByteArray(qMax(0, padTo - int(head.size()) - 8), 'x'));
}

} // namespace

class TestLivePhotoData : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString source;
    QString timed;
    // Fine moving detail and grain, where compressing twice shows.
    QString busy;
    // A movie dated only in its header, its place and camera in its user
    // data, as Android phones write them.
    QString headerDated;
    // A movie that says nothing of when it was taken: its file's date counts.
    QString undated;
    QString app() const { return BinDir(); }

    // Makes a pair with the easy page's commands.
    LivePhotoTarget makePair(const QString& folder) {
        const LivePhotoTarget target = LivePhotoTargetFor(1, QString(), folder);
        for (const QString& line : EasyLivePhotoCommands(app(), source, "2", 3, 1.0f, " ", target))
            [&] { QCOMPARE(RunConverterLine(line), 0); }();
        return target;
    }

private slots:
    void initTestCase() {
        source = dir.filePath("source clip.mp4");
        QVERIFY(MakeClip(source, 6));
        timed = dir.filePath("timed clip.mp4");
        QVERIFY(MakeTimedClip(timed, 6));
        busy = dir.filePath("busy clip.mp4");
        QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=6", "-vf",
                           "noise=alls=12:allf=t", "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p",
                           busy}));
        headerDated = dir.filePath("header dated.mov");
        QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=4", "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-metadata", "creation_time=2020-01-02T03:04:05.000000Z",
                           "-metadata", "location=+48.8584+002.2945/", "-metadata", "make=Google",
                           "-metadata", "model=Pixel 7", headerDated}));
        undated = dir.filePath("no date – Tom's.mp4");
        QVERIFY(QFile::copy(source, undated));
        QFile file(undated);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC),
                                 QFileDevice::FileModificationTime));
        // A zone of its own, named without the time zone database, so that a
        // date read in this machine's zone shows it.
        qputenv("TZ", "QRV-05:30");
    }

    void pairIsRecognisedByExiftool() {
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QJsonObject mov = ExifOf(pair.clipPath(), {"-ee"});
        const QJsonObject jpg = ExifOf(pair.photoPath());
        const QString id = mov.value("Keys:ContentIdentifier").toString();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch());
        // exiftool calls the still's Apple tag 0x0011 MediaGroupUUID (ContentIdentifier before 12.19).
        const QString stillId = jpg.contains("Apple:MediaGroupUUID")
                                    ? jpg.value("Apple:MediaGroupUUID").toString()
                                    : jpg.value("Apple:ContentIdentifier").toString();
        QCOMPARE(stillId, id);
        QCOMPARE(mov.value("Track3:MetaFormat").toString(), QStringLiteral("mebx"));
        QCOMPARE(mov.value("Track3:StillImageTime").toVariant().toInt(), -1);
        QCOMPARE(mov.value("Track3:ContentDescribes").toString(), QStringLiteral("Track 1"));

        // ffmpeg still decodes every frame, and the still loads at the clip's size.
        QCOMPARE(ProbeFrameCount(pair.clipPath()), 50);
        QString errors =
            RunTool("sh", {"-c", "ffmpeg -v error -nostdin -i \"$0\" -f null - 2>&1", pair.clipPath()});
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(QImage(pair.photoPath()).size(), QSize(160, 120));

        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, 0);
        QVERIFY(report.contains("Identifiers match:        yes"));
        QVERIFY(report.contains("Still-image time:         1.0"));
    }

    // A pair shaped as a phone makes it, from the phones' own movies and the
    // shapes others come in: the key photo a frame of its movie, never its
    // first, and the still that very frame; the clip's frames the source's
    // own, at their own times (at most about 30 a second), in QuickTime's
    // time scale of 600; an Exif that exiftool finds whole. And it is the
    // user's to share: nothing in either file names the source's folder,
    // file or file stamp.
    void pairIsShapedAsAPhonesIs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("easy");      // the easy page's commands, picking second 0
        QTest::addColumn<QString>("size");   // the custom size, or ""
        QTest::addColumn<QSize>("clipSize"); // upright
        QTest::addColumn<QSize>("stillSize");
        QTest::newRow("iPhone 6 movie, advanced page")
            << "iphone6" << false << "" << QSize(320, 568) << QSize(320, 568);
        QTest::newRow("iPhone 6s Live Photo movie, second 0")
            << "iphone6s" << true << "" << QSize(1440, 1080) << QSize(1440, 1080);
        QTest::newRow("iPhone 15 Pro movie, turned, second 0")
            << "iphone15" << true << "" << QSize(1440, 1920) << QSize(1440, 1920);
        QTest::newRow("variable rate, beside a still track")
            << "motion" << false << "" << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("60 fps, longer than 1920")
            << "large60" << false << "" << QSize(1920, 1080) << QSize(2560, 1440);
        QTest::newRow("an odd custom size")
            << "odd" << true << " -s 375x667 " << QSize(374, 666) << QSize(375, 667);
    }
    void pairIsShapedAsAPhonesIs() {
        QFETCH(QString, kind);
        QFETCH(bool, easy);
        QFETCH(QString, size);
        QFETCH(QSize, clipSize);
        QFETCH(QSize, stillSize);
        QTemporaryDir out;
        QString video = kind == "iphone6"    ? Iphone6Movie
                        : kind == "iphone15" ? Iphone15Movie
                                             : Fixture + "train.mov";
        int sourceFrames = 0; // of the source's video in the clip's span, where it counts
        if (kind == "motion") {
            // As a phone's motion photo holds its movie: a moving track of 57
            // frames at their own times (a 120 fps time base, a gap), and a
            // still picture track of a larger size.
            const QString moving = out.filePath("moving.mp4");
            const QString still = out.filePath("still.mp4");
            video = out.filePath("motion.mp4");
            QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=120:duration=2", "-vf",
                               "select='not(mod(n\\,4))*not(between(n\\,100\\,110))'", "-fps_mode", "vfr",
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", moving}));
            QVERIFY(RunFfmpeg({"-f", "lavfi", "-i", "color=red:size=320x240:rate=1", "-frames:v", "1", "-c:v",
                               "libx264", "-pix_fmt", "yuv420p", still}));
            QVERIFY(
                RunFfmpeg({"-i", moving, "-i", still, "-map", "0:v", "-map", "1:v", "-c", "copy", video}));
            sourceFrames = ProbeFrameCount(moving);
            QCOMPARE(sourceFrames, 57);
        } else if (kind == "large60") {
            video = out.filePath("large.mp4");
            QVERIFY(RunFfmpeg({"-f", "lavfi", "-i",
                               "testsrc2=size=640x360:rate=60:duration=2,scale=2560:1440:flags=neighbor",
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video}));
        } else if (kind == "odd") {
            video = source;
        }
        // From a folder whose name tells who it belongs to.
        const QString folder = out.filePath("Tom's private videos");
        QVERIFY(QDir().mkpath(folder));
        const QString own = folder + "/holiday " + QFileInfo(video).fileName();
        QVERIFY(QFile::copy(video, own));
        video = own;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.filePath("pair"));
        QVERIFY(QDir().mkpath(pair.folder));
        const QStringList lines = easy ? EasyLivePhotoCommands(app(), video, "2", 0, 1.0f, size, pair)
                                       : AdvancedLivePhotoCommands(app(), video, "0.25", "1.75", "1", pair);
        for (const QString& line : lines) {
            QString errors;
            QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));
        }
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));

        // The key photo: above 0, on a frame of the clip, and the still is that frame.
        const LivePhotoInfo info = ReadMovieInfo(S(pair.clipPath()));
        QVERIFY(info.stillSeconds && *info.stillSeconds > 0);
        QList<double> frames;
        for (const QString& line :
             RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                 "-of", "csv=p=0", pair.clipPath()})
                 .split(u'\n', Qt::SkipEmptyParts))
            frames << line.section(u',', 0, 0).toDouble(); // a frame with side data has a second column
        QVERIFY(std::any_of(frames.begin(), frames.end(),
                            [&](double t) { return qAbs(t - *info.stillSeconds) < 1 / 1200.0; }));
        QCOMPARE(ProbeSize(pair.clipPath()), clipSize);
        QCOMPARE(QImage(pair.photoPath()).size(), stillSize);
        if (clipSize == stillSize) {
            // A seek counts from the clip's first frame, which may come a little after 0.
            const double first = frames.first();
            const double psnr =
                PsnrAgainstFrame(pair.photoPath(), pair.clipPath(), *info.stillSeconds - first - 0.005);
            QVERIFY2(psnr > 35, qPrintable(QString::number(psnr)));
        }

        // The clip's frames: the source's own, at most about 30 a second.
        const QStringList rates =
            RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=avg_frame_rate,time_base", "-of", "csv=p=0", pair.clipPath()})
                .trimmed()
                .split(u',');
        QCOMPARE(rates.value(1), QStringLiteral("1/600"));
        const QStringList average = rates.value(0).split(u'/');
        QVERIFY2(average.value(0).toDouble() / average.value(1).toDouble() <= 32,
                 qPrintable(rates.join(u' ')));
        if (sourceFrames > 0)
            QVERIFY2(frames.size() <= sourceFrames * 1.5 / 2 + 1, qPrintable(QString::number(frames.size())));
        QCOMPARE(ReadMovieHeader(*ReadMovie(S(pair.clipPath())).moov.find("mvhd")).timescale, 600u);

        // Exif as exiftool expects it, in both files.
        for (const QString& file : {pair.photoPath(), pair.clipPath()}) {
            const QString validation = RunTool("exiftool", {"-validate", "-warning", "-a", file});
            QVERIFY2(validation.contains(QRegularExpression("Validate\\s*: OK")), qPrintable(validation));
        }
        QVERIFY(!ReadAll(pair.photoPath()).contains("Lavc"));
        for (const QString& file : {pair.photoPath(), pair.clipPath()}) {
            const QString names = WhatNamesTheSource(file, video);
            QVERIFY2(names.isEmpty(), qPrintable(file + " names " + names));
        }
    }

    void everyConversionGetsItsOwnIdentifier() {
        QTemporaryDir first, second;
        const LivePhotoTarget a = makePair(first.path());
        const LivePhotoTarget b = makePair(second.path());
        const std::string idA = ReadMovieInfo(S(a.clipPath())).contentId;
        const std::string idB = ReadMovieInfo(S(b.clipPath())).contentId;
        QVERIFY(!idA.empty());
        QVERIFY(idA != idB);
        QCOMPARE(ReadStillIdentifier(S(b.photoPath())), idB);
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", a.photoPath(), b.clipPath()}, &code);
        QCOMPARE(code, 1);
        QVERIFY(report.contains("Identifiers match:        no"));
    }

    void movieLayouts_data() {
        QTest::addColumn<QStringList>("muxOptions");
        QTest::addColumn<bool>("wideOffsets");
        QTest::newRow("moov at the end") << QStringList{} << false;
        QTest::newRow("moov first, media moves") << QStringList{"-movflags", "+faststart"} << false;
        QTest::newRow("64-bit chunk offsets") << QStringList{} << true;
        QTest::newRow("64-bit offsets, moov first") << QStringList{"-movflags", "+faststart"} << true;
    }
    void movieLayouts() {
        QFETCH(QStringList, muxOptions);
        QFETCH(bool, wideOffsets);
        const QString movie = dir.filePath("layout.mov");
        QVERIFY(
            RunFfmpeg(QStringList{"-i", source, "-t", "2", "-c", "copy"} + muxOptions + QStringList{movie}));
        if (wideOffsets) {
            UseWideOffsets(movie);
            QCOMPARE(FrameHashes(movie).isEmpty(), false);
        }
        const QString before = FrameHashes(movie);
        TagMovie(S(movie), "0F0E0D0C-0B0A-4908-8706-050403020100", 0.5);
        QCOMPARE(FrameHashes(movie), before);
        const LivePhotoInfo info = ReadMovieInfo(S(movie));
        QCOMPARE(info.contentId, std::string("0F0E0D0C-0B0A-4908-8706-050403020100"));
        QVERIFY(info.stillSeconds.has_value());
        QVERIFY(qAbs(*info.stillSeconds - 0.5) < 0.01);
        QCOMPARE(ExifOf(movie).value("Keys:ContentIdentifier").toString(),
                 QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100"));

        // Tagging again replaces the data rather than adding a second set.
        TagMovie(S(movie), "AAAAAAAA-0B0A-4908-8706-050403020100");
        QCOMPARE(FrameHashes(movie), before);
        const Movie reread = ReadMovie(S(movie));
        int metaTracks = 0;
        for (const Box& c : reread.moov.children)
            metaTracks += c.type == "trak" && HandlerType(c) == "meta";
        QCOMPARE(metaTracks, 1);
    }

    void keepsExifAlreadyThere_data() {
        QTest::addColumn<QStringList>("exifOptions");
        QTest::newRow("camera and date, big-endian")
            << QStringList{"-Make=TestCam", "-Model=Model 1", "-DateTimeOriginal=2020:01:02 03:04:05",
                           "-ExifByteOrder=Big-endian"};
        QTest::newRow("camera and date, little-endian")
            << QStringList{"-Make=TestCam", "-Model=Model 1", "-DateTimeOriginal=2020:01:02 03:04:05",
                           "-ExifByteOrder=Little-endian"};
        QTest::newRow("first directory only") << QStringList{"-IFD0:Make=TestCam", "-IFD0:Model=Model 1"};
    }
    void keepsExifAlreadyThere() {
        QFETCH(QStringList, exifOptions);
        const QString still = dir.filePath("camera.jpg");
        QFile::remove(still);
        QVERIFY(QImage(QStringLiteral(QUORVANE_TEST_DATA) + "stale.jpg").save(still));
        int code = -1;
        RunTool("exiftool", exifOptions + QStringList{"-overwrite_original", still}, &code);
        QCOMPARE(code, 0);
        const QJsonObject before = ExifOf(still);

        TagStill(S(still), "11111111-2222-4333-8444-555555555555");
        QCOMPARE(ReadStillIdentifier(S(still)), std::string("11111111-2222-4333-8444-555555555555"));
        const QJsonObject after = ExifOf(still);
        QCOMPARE(after.value("Apple:MediaGroupUUID").toString(),
                 QStringLiteral("11111111-2222-4333-8444-555555555555"));
        for (const QString& key : before.keys()) {
            if (key.startsWith("IFD0:") || key.startsWith("ExifIFD:"))
                QCOMPARE(after.value(key), before.value(key));
        }
        QVERIFY(!after.contains("ExifTool:Warning"));
        QCOMPARE(QImage(still).size(), QSize(32, 24));
    }

    void unreadableFilesAreLeftUntouched_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("truncated movie") << "mov";
        QTest::newRow("truncated still") << "jpg";
        QTest::newRow("not a movie") << "text";
    }
    void unreadableFilesAreLeftUntouched() {
        QFETCH(QString, kind);
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QString file = kind == "jpg" ? pair.photoPath() : dir.filePath("broken.mov");
        QByteArray bytes = kind == "text" ? QByteArray("no boxes here")
                                          : ReadAll(kind == "jpg" ? pair.photoPath() : pair.clipPath());
        if (kind != "text")
            bytes.truncate(bytes.size() * 2 / 3);
        WriteAll(file, bytes);
        if (kind == "jpg")
            QVERIFY_THROWS_EXCEPTION(FormatError, TagStill(S(file), "X"));
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, TagMovie(S(file), "X"));
        QCOMPARE(ReadAll(file), bytes);
        const QFileInfo info(file);
        QCOMPARE(QDir(info.path()).entryList({info.fileName() + ".*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // Our marker goes first among a movie's metadata tracks, as a phone's:
    // tagged again, the iPhone 15 Pro's movie (three other metadata tracks)
    // has it before them, and the movie's other tracks keep their order.
    void stillTimeTrackIsTheFirstMetadataTrack() {
        QTemporaryDir out;
        const QString movie = out.filePath("IMG_4394.mov");
        QVERIFY(QFile::copy(Iphone15Movie, movie));
        QFile::setPermissions(movie, QFile::ReadOwner | QFile::WriteOwner);
        const auto handlers = [&] {
            QStringList list;
            for (const Box& trak : ReadMovie(S(movie)).moov.children) {
                if (trak.type == "trak")
                    list << QString::fromStdString(HandlerType(trak)) + (HoldsStillTime(trak) ? "*" : "");
            }
            return list;
        };
        QStringList expected = handlers();
        expected.removeAll("meta*");
        expected.insert(expected.indexOf("meta"), "meta*");
        TagMovie(S(movie), "0F0E0D0C-0B0A-4908-8706-050403020100", 0.5);
        QCOMPARE(handlers(), expected);
    }

    void stillTimeTrackIsBuiltAsAnIphoneBuildsIt() {
        QVERIFY2(QFile::exists(Fixture + "train.mov"), qPrintable("no fixture at " + Fixture));
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const Movie apple = ReadMovie(S(Fixture + "train.mov"));
        const Movie ours = ReadMovie(S(pair.clipPath()));
        const Box* theirs = StillTimeTrackOf(apple);
        const Box* mine = StillTimeTrackOf(ours);
        QVERIFY(theirs);
        QVERIFY(mine);
        QCOMPARE(Shape(*mine), Shape(*theirs));
        for (const char* path : {"mdia/hdlr", "mdia/minf/hdlr", "mdia/minf/gmhd/gmin", "mdia/minf/dinf/dref",
                                 "mdia/minf/stbl/stsd", "mdia/minf/stbl/stsc", "mdia/minf/stbl/stsz"})
            QVERIFY2(BytesAt(*mine, path) == BytesAt(*theirs, path), path);
        QCOMPARE(BytesAt(*mine, "tkhd").left(4), BytesAt(*theirs, "tkhd").left(4));

        // One media data box, holding the marker's sample too.
        int mdats = 0;
        uint64_t mdatStart = 0, mdatEnd = 0;
        for (const TopBox& box : ours.top) {
            if (box.type == "mdat") {
                ++mdats;
                mdatStart = box.offset;
                mdatEnd = box.offset + box.size;
            }
        }
        QCOMPARE(mdats, 1);
        const Box* stco = mine->path("mdia/minf/stbl/stco");
        QVERIFY(stco);
        const uint64_t sampleAt = ReadU32(stco->data.data() + 8);
        QVERIFY(sampleAt > mdatStart && sampleAt + 9 <= mdatEnd);
        QCOMPARE(ReadAll(pair.clipPath()).mid(qsizetype(sampleAt), 9),
                 QByteArray("\0\0\0\x09\0\0\0\x01\xff", 9));
    }

    void checkReadsTheIphonePairs_data() {
        QTest::addColumn<QString>("still");
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("time");
        // An iPhone 6s: a JPEG still; one key in the still-image-time track.
        QTest::newRow("iPhone 6s") << Fixture + "train.jpg" << Fixture + "train.mov"
                                   << "E905E6C6-C747-4805-942F-9904A0281F02"
                                   << "0.480 s";
        // An iPhone 15 Pro: a HEIC still, whose Exif is an item of its own;
        // three keys in the track, which an edit list places at 1.233 s.
        const QString modern = QStringLiteral(QUORVANE_FIXTURES) + "iphone15pro-live-photo/";
        QTest::newRow("iPhone 15 Pro") << modern + "IMG_4394.HEIC" << modern + "IMG_4394.mov"
                                       << "ED2A2552-C906-486E-9DA5-17DABDF672A7"
                                       << "1.233 s";
    }
    void checkReadsTheIphonePairs() {
        QFETCH(QString, still);
        QFETCH(QString, movie);
        QFETCH(QString, identifier);
        QFETCH(QString, time);
        QVERIFY2(QFile::exists(movie), qPrintable("no fixture at " + movie));
        int code = -1;
        const QString report = RunTool(Converter(), {"--check-live-photo", still, movie}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains("Still content identifier: " + identifier), qPrintable(report));
        QVERIFY2(report.contains("Movie content identifier: " + identifier), qPrintable(report));
        QVERIFY2(report.contains("Identifiers match:        yes"), qPrintable(report));
        QVERIFY2(report.contains("Still-image time:         " + time + " (value -1)"), qPrintable(report));
    }

    void markerOfAnotherWriterIsReadWhateverItsValue() {
        // A pair whose marker holds 0, as some writers make it.
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        QByteArray bytes = ReadAll(pair.clipPath());
        const qsizetype at = bytes.indexOf(QByteArray("\0\0\0\x09\0\0\0\x01\xff", 9));
        QVERIFY(at > 0);
        bytes[at + 8] = 0;
        WriteAll(pair.clipPath(), bytes);
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains("(value 0)"), qPrintable(report));
    }

    void easyStillIsTheSourcesOwnFrame() {
        // The easy page's photo command names our clip; the still comes from
        // the clip's source at the same moment, at high quality, instead of
        // from the clip, which was compressed once already.
        QTemporaryDir out;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : EasyLivePhotoCommands(app(), busy, "2", 3, 1.0f, " ", pair))
            QCOMPARE(RunConverterLine(line), 0);
        const double psnr = PsnrAgainstFrame(pair.photoPath(), busy, 3.0);
        QVERIFY2(psnr > 38, qPrintable(QStringLiteral("%1 dB against the source's frame").arg(psnr)));
        // And the pair is whole, its marker on that moment of the clip.
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains("Still-image time:         1.0"), qPrintable(report));
    }

    void stillOfAnotherVideoIsNoPartOfThePair() {
        // A pair of the advanced page from one video, then only the photo
        // command of a pair from another: that still is no moment of the
        // clip beside it, and must not pass for its Live Photo still.
        QTemporaryDir out;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : AdvancedLivePhotoCommands(app(), timed, "1", "3", "2", pair))
            QCOMPARE(RunConverterLine(line), 0);
        const QString movieId = QString::fromStdString(ReadMovieInfo(S(pair.clipPath())).contentId);
        QCOMPARE(QString::fromStdString(ReadStillIdentifier(S(pair.photoPath()))), movieId);
        const QStringList other = AdvancedLivePhotoCommands(app(), source, "1", "3", "2", pair);
        QCOMPARE(RunConverterLine(other.last()), 0);
        QCOMPARE(QString::fromStdString(ReadStillIdentifier(S(pair.photoPath()))), QString());
        int code = 0;
        RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY(code != 0);
    }

    // The advanced page's pair: the clip from A to E, the photo of the source at
    // P; the clip's marker sits at P - A, kept inside the clip, and the clip's
    // frame there is the photo.
    // The key photo is a frame of its clip, the one on the screen at the
    // photo's moment, and the still is that very frame; but never the
    // clip's first frame, and a moment outside the clip makes no pair.
    void markerFollowsThePhoto_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<double>("marker"); // -1: refused
        QTest::newRow("photo inside the clip") << "2"
                                               << "5"
                                               << "3.5" << 1.5;
        QTest::newRow("photo between two frames") << "2"
                                                  << "5"
                                                  << "3.51" << 1.5;
        QTest::newRow("photo at the start: the second frame") << "2"
                                                              << "5"
                                                              << "2" << 1 / 30.0;
        QTest::newRow("photo before the clip") << "3"
                                               << "5"
                                               << "1" << -1.0;
        QTest::newRow("photo after the clip") << "1"
                                              << "3"
                                              << "5" << -1.0;
        QTest::newRow("clip asked to start before the video") << "-1"
                                                              << "2"
                                                              << "0.5" << 0.5;
    }
    void markerFollowsThePhoto() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, photo);
        QFETCH(double, marker);
        QTemporaryDir out;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        const QStringList lines = AdvancedLivePhotoCommands(app(), timed, start, end, photo, pair);
        QCOMPARE(RunConverterLine(lines[0]), 0);
        QString errors;
        QCOMPARE(RunConverterLine(lines[1], &errors), marker < 0 ? 1 : 0);
        if (marker < 0) {
            QVERIFY2(errors.contains("lies outside its clip, which lasts 2.000 s"), qPrintable(errors));
            QVERIFY(!QFile::exists(pair.photoPath()));
            return;
        }
        const LivePhotoInfo info = ReadMovieInfo(S(pair.clipPath()));
        QVERIFY(info.stillSeconds.has_value());
        // On the frame itself, to the movie's time unit.
        QVERIFY2(qAbs(*info.stillSeconds - marker) < 1 / 1200.0,
                 qPrintable(QString::number(*info.stillSeconds)));
        const double clipStart = qMax(0.0, start.toDouble());
        QVERIFY(qAbs(TimeShown(QImage(pair.photoPath())) - (clipStart + marker)) < 0.01);
        QVERIFY(qAbs(TimeShown(FrameAt(pair.clipPath(), marker)) - (clipStart + marker)) < 0.01);
    }

    void stillOfAnotherVideoLeavesTheMarkerAlone() {
        QTemporaryDir out;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : AdvancedLivePhotoCommands(app(), timed, "2", "5", "3", pair))
            QCOMPARE(RunConverterLine(line), 0);
        const double before = ReadMovieInfo(S(pair.clipPath())).stillSeconds.value_or(-1);
        QVERIFY(qAbs(before - 1.0) < 0.02);
        // A photo of an unrelated video under the same name.
        const QStringList lines = AdvancedLivePhotoCommands(app(), source, "0", "3", "2.5", pair);
        QCOMPARE(RunConverterLine(lines[1]), 0);
        QCOMPARE(ReadMovieInfo(S(pair.clipPath())).stillSeconds.value_or(-1), before);
    }

    // The still's step moves the marker of a clip that fills its disk: the
    // movie changes where it lies, and needs no room for a copy.
    void markerMovesOnAFullDisk() {
        SmallDisk disk(4096);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        const LivePhotoTarget pair = makePair(disk.path());
        const QString before = FrameHashes(pair.clipPath());
        disk.fill();
        QVERIFY(MoveStillMarker(S(pair.clipPath()), 0.5));
        QVERIFY(qAbs(ReadMovieInfo(S(pair.clipPath())).stillSeconds.value_or(-1) - 0.5) < 0.01);
        QCOMPARE(FrameHashes(pair.clipPath()), before);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"filler", "ouput.jpg", "ouput.mov"}));
    }

    // Files made to break a reader: each gets a clear error, never a crash,
    // and is left as it was.
    void hostileMoviesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("checkCode"); // the check's exit code: no marker is 1
        QTest::newRow("25,000 nested boxes") << "nested" << 1;
        QTest::newRow("a marker sample of 4 GB") << "huge sample" << 1;
        // The marker itself is sound, but the movie cannot be rewritten.
        QTest::newRow("a chunk offset past the end") << "far offset" << 0;
    }
    void hostileMoviesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(int, checkCode);
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QString movie = pair.clipPath();
        if (kind == "nested") {
            QByteArray bytes("\0\0\0\x14"
                             "ftypqt  \0\0\0\0qt  ",
                             20);
            const int depth = 25000;
            for (int i = 0; i < depth; ++i) {
                const quint32 size = quint32(8 * (depth - i));
                bytes += QByteArray(1, char(size >> 24)) + char(size >> 16) + char(size >> 8) + char(size);
                bytes += i == 0 ? "moov" : "trak";
            }
            WriteAll(movie, bytes);
        } else if (kind == "huge sample") {
            QByteArray bytes = ReadAll(movie);
            // The marker track's constant sample size, 9.
            const qsizetype at = bytes.indexOf(QByteArray("stsz\0\0\0\0\0\0\0\x09\0\0\0\x01", 16));
            QVERIFY(at > 0);
            bytes.replace(at + 8, 4, QByteArray("\xFF\xFF\xFF\xF0", 4));
            WriteAll(movie, bytes);
        } else {
            UseWideOffsets(movie);
            QByteArray bytes = ReadAll(movie);
            const qsizetype at = bytes.indexOf("co64");
            QVERIFY(at > 0);
            bytes.replace(at + 12, 8, QByteArray(8, '\xFF'));
            WriteAll(movie, bytes);
        }
        const QByteArray before = ReadAll(movie);

        int code = -1;
        const QString report = RunTool(Converter(), {"--check-live-photo", pair.photoPath(), movie}, &code);
        QCOMPARE(code, checkCode);
        if (checkCode == 1)
            QVERIFY2(report.contains("Still-image time:         (none)"), qPrintable(report));
        if (kind != "huge sample") {
            QVERIFY_THROWS_EXCEPTION(FormatError, TagMovie(S(movie), "X"));
            QVERIFY_THROWS_EXCEPTION(FormatError, MoveStillMarker(S(movie), 1.0));
        }
        QCOMPARE(ReadAll(movie), before);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Stills made to break the check's reader: refused with a reason, never
    // read past the file, and never more memory than the file's size asks
    // for, which a limit of 1 GB holds it to.
    void hostileStillsAreRefused_data() {
        QTest::addColumn<QByteArray>("still");
        QTest::addColumn<QString>("reason");
        const int size = 1200000;
        QTest::newRow("65,535 extents over the whole file")
            << HeifWithExifExtents(QList<QPair<quint32, quint32>>(65535, {0, quint32(size)}), size)
            << "the HEIF file's Exif item is larger than the file";
        QTest::newRow("an extent past the end")
            << HeifWithExifExtents({{0, 100}, {0, quint32(size) + 1}}, size)
            << "the HEIF file's Exif item lies outside it";
    }
    void hostileStillsAreRefused() {
        QFETCH(QByteArray, still);
        QFETCH(QString, reason);
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QString heic = out.filePath("IMG_0001.HEIC");
        WriteAll(heic, still);
        int code = -1;
        const QString report = RunTool(
            "prlimit", {"--as=1073741824", "--", Converter(), "--check-live-photo", heic, pair.clipPath()},
            &code);
        QCOMPARE(code, 1);
        QVERIFY2(report.contains(heic + ": " + reason), qPrintable(report));
        QVERIFY2(report.contains("Still content identifier: (none)"), qPrintable(report));
    }

    void pairKeepsWhenAndWhere_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("easy"); // the easy page's commands, else the advanced page's
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("photo"); // the still's moment in the source
        QTest::addColumn<QString>("clipDate");
        QTest::addColumn<QString>("headerDate"); // in UTC
        QTest::addColumn<QString>("stillDate");
        QTest::addColumn<double>("latitude"); // NaN: none
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::newRow("iPhone 6 movie, advanced page")
            << Iphone6Movie << false << 1.0 << 1.5 << "2019:07:24 11:25:41+03:00"
            << "2019:07:24 08:25:41"
            << "2019:07:24 11:25:41.466+03:00" << 32.0929 << 34.8620 << "Apple"
            << "iPhone 6";
        QTest::newRow("iPhone 15 Pro movie, easy page")
            << Iphone15Movie << true << 0.5 << 1.0 << "2025:08:06 17:14:21-05:00"
            << "2025:08:06 22:14:21"
            << "2025:08:06 17:14:22.000-05:00" << 34.7309 << -86.587 << "Apple"
            << "iPhone 15 Pro";
        QTest::newRow("dated in the header, placed in the user data")
            << headerDated << false << 0.5 << 2.25 << "2020:01:02 03:04:05+00:00"
            << "2020:01:02 03:04:05"
            << "2020:01:02 03:04:07.233+00:00" << 48.8584 << 2.2945 << "Google"
            << "Pixel 7";
        QTest::newRow("no date but the file's, nowhere")
            << undated << false << 1.0 << 2.0 << "2021:03:04 10:36:08+05:30"
            << "2021:03:04 05:06:08"
            << "2021:03:04 10:36:09.000+05:30" << qQNaN() << qQNaN() << ""
            << "";
    }
    // The pair says when its first frame and its still were taken, where,
    // and with what, as the source says it; read back by exiftool.
    void pairKeepsWhenAndWhere() {
        QFETCH(QString, source);
        QFETCH(bool, easy);
        QFETCH(double, start);
        QFETCH(double, photo);
        QTemporaryDir out;
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        const QStringList lines =
            easy ? EasyLivePhotoCommands(app(), source, QString::number(2 * (photo - start)), qRound(photo),
                                         1.0f, " -s 120x160", pair)
                 : AdvancedLivePhotoCommands(app(), source, QString::number(start),
                                             QString::number(start + 2), QString::number(photo), pair);
        for (const QString& line : lines) {
            QString errors;
            QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));
        }
        const QJsonObject mov = ExifOf(pair.clipPath(), {"-n"});
        const QJsonObject jpg = ExifOf(pair.photoPath(), {"-n"});
        QTEST(mov.value("Keys:CreationDate").toString(), "clipDate");
        // The movie's header and each track's, in UTC as QuickTime has them.
        for (const char* tag : {"QuickTime:CreateDate", "Track1:TrackCreateDate", "Track1:MediaCreateDate",
                                "Track2:TrackCreateDate"})
            QTEST(mov.value(tag).toString(), "headerDate");
        QTEST(jpg.value("Composite:SubSecDateTimeOriginal").toString(), "stillDate");

        QFETCH(double, latitude);
        QFETCH(double, longitude);
        if (std::isnan(latitude)) {
            QVERIFY(!mov.contains("Keys:GPSCoordinates"));
            QVERIFY(!jpg.contains("GPS:GPSLatitude"));
        } else {
            const QStringList place = mov.value("Keys:GPSCoordinates").toString().split(u' ');
            QVERIFY2(place.size() >= 2, qPrintable(place.join(u' ')));
            QVERIFY(qAbs(place[0].toDouble() - latitude) < 1e-6 &&
                    qAbs(place[1].toDouble() - longitude) < 1e-6);
            QVERIFY(qAbs(jpg.value("Composite:GPSLatitude").toDouble() - latitude) < 1e-6);
            QVERIFY(qAbs(jpg.value("Composite:GPSLongitude").toDouble() - longitude) < 1e-6);
        }
        QTEST(mov.value("Keys:Make").toString(), "make");
        QTEST(jpg.value("IFD0:Make").toString(), "make");
        QTEST(mov.value("Keys:Model").toString(), "model");
        QTEST(jpg.value("IFD0:Model").toString(), "model");

        // And it is still a whole pair.
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));
    }

    // A date that no calendar has counts as none, and the next one the
    // source has is taken; dates stay of four-digit years; a header dated
    // after 2040 takes its 64-bit form, one before 1970 is left "not set",
    // as readers take such dates wrongly.
    void pairKeepsOnlyDatesThatAre_data() {
        QTest::addColumn<QString>("taken");    // what the source's keys and headers say
        QTest::addColumn<QString>("keyText");  // what its keys then say instead, or ""
        QTest::addColumn<QString>("clipDate"); // "": none
        QTest::addColumn<QString>("headerDate");
        QTest::addColumn<QString>("stillDate");
        const QString header = "2020:01:30 10:00:01";
        const QString fallBack = "2020:01:30 10:00:01+00:00";
        // The still is the frame on the screen at 1.5 s, which came at 1.48 s.
        const QString fallBackStill = "2020:01:30 10:00:01.480+00:00";
        QTest::newRow("February 30") << "2020-01-30T10:00:00Z"
                                     << "2020-02-30T10:00:00+0000" << fallBack << header << fallBackStill;
        QTest::newRow("a 60th second") << "2020-01-30T10:00:00Z"
                                       << "2020-01-30T23:59:60+0000" << fallBack << header << fallBackStill;
        QTest::newRow("the year 0") << "2020-01-30T10:00:00Z"
                                    << "0000-01-30T10:00:00+0000" << fallBack << header << fallBackStill;
        QTest::newRow("after 2040") << "2050-06-01T12:00:00Z"
                                    << ""
                                    << "2050:06:01 12:00:01+00:00"
                                    << "2050:06:01 12:00:01"
                                    << "2050:06:01 12:00:01.480+00:00";
        QTest::newRow("before 1970") << "1969-12-31T18:00:00-05:00"
                                     << ""
                                     << "1969:12:31 18:00:01-05:00"
                                     << "0000:00:00 00:00:00"
                                     << "1969:12:31 18:00:01.480-05:00";
        QTest::newRow("the last second of 9999") << "9999-12-31T23:59:59-12:00"
                                                 << ""
                                                 << ""
                                                 << "0000:00:00 00:00:00"
                                                 << "";
    }
    void pairKeepsOnlyDatesThatAre() {
        QFETCH(QString, taken);
        QFETCH(QString, keyText);
        QTemporaryDir out;
        Capture capture;
        capture.when = ParseDate(S(taken));
        QVERIFY(capture.when);
        const QString video = SourceWithKeys(source, out.filePath("dated.mov"), capture, keyText);
        QVERIFY(!video.isEmpty());
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : AdvancedLivePhotoCommands(app(), video, "1", "3", "1.5", pair)) {
            QString errors;
            QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));
        }
        const QJsonObject mov = ExifOf(pair.clipPath());
        const QJsonObject jpg = ExifOf(pair.photoPath());
        QTEST(mov.value("Keys:CreationDate").toString(), "clipDate");
        QFETCH(QString, headerDate);
        for (const char* tag : {"QuickTime:CreateDate", "Track1:TrackCreateDate", "Track1:MediaCreateDate"})
            QCOMPARE(mov.value(tag).toString(), headerDate);
        QTEST(jpg.value("Composite:SubSecDateTimeOriginal").toString(), "stillDate");
        for (const QJsonObject& tags : {mov, jpg}) {
            for (auto it = tags.begin(); it != tags.end(); ++it)
                QVERIFY2(!it.value().toString().startsWith("10000"), qPrintable(it.key()));
        }
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));
    }

    // What a source says of its camera and place is copied only where it
    // is what it says: a name of a sane length, as text; a place up to its
    // closing "/"; the pair is made whatever the source holds.
    void pairKeepsOnlyTextsThatAre_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asNumber");
        QTest::addColumn<QString>("kept"); // as the clip's key; "": none
        QTest::newRow("a camera name of 64 KB")
            << "make" << QByteArray(65536, 'A') << false << QString(128, u'A');
        QTest::newRow("a NUL in the model")
            << "model" << QByteArray("Pixel 7\0junk", 12) << false << "Pixel 7";
        QTest::newRow("a line break in the model") << "model" << QByteArray("Pixel\n7") << false << "";
        QTest::newRow("software typed as a number") << "software" << QByteArray("1234") << true << "";
        QTest::newRow("junk after the place's reference system")
            << "where" << QByteArray("+32.0900+034.8600CRS\nEVIL") << false << "+32.0900+034.8600/";
        QTest::newRow("junk after the place")
            << "where" << QByteArray("+32.0900+034.8600/EVIL") << false << "+32.0900+034.8600/";
        QTest::newRow("a place of 300 KB") << "where"
                                           << "+32." + QByteArray(300000, '0') + "+034.8600/" << false << "";
    }
    void pairKeepsOnlyTextsThatAre() {
        QFETCH(QString, field);
        QFETCH(QByteArray, value);
        QFETCH(bool, asNumber);
        QFETCH(QString, kept);
        QTemporaryDir out;
        Capture capture;
        capture.when = ParseDate("2020-01-30T10:00:00Z");
        const std::string text(value.constData(), size_t(value.size()));
        const std::map<QString, std::pair<std::string*, std::string>> fields = {
            {"make", {&capture.make, MakeKey}},
            {"model", {&capture.model, ModelKey}},
            {"software", {&capture.software, SoftwareKey}},
            {"where", {&capture.where, LocationKey}}};
        *fields.at(field).first = text;
        const QString video = SourceWithKeys(source, out.filePath("named.mov"), capture, {}, asNumber);
        QVERIFY(!video.isEmpty());
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        for (const QString& line : AdvancedLivePhotoCommands(app(), video, "1", "3", "1.5", pair)) {
            QString errors;
            QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));
        }
        const LivePhotoInfo info = ReadMovieInfo(S(pair.clipPath()));
        const auto key = info.keys.find(fields.at(field).second);
        QCOMPARE(key == info.keys.end() ? QString() : QString::fromStdString(key->second), kept);
        // And the still, as exiftool reads it.
        const QJsonObject jpg = ExifOf(pair.photoPath(), {"-n"});
        if (field == "where") {
            QCOMPARE(jpg.contains("GPS:GPSLatitude"), !kept.isEmpty());
        } else {
            const char* tag = field == "make"    ? "IFD0:Make"
                              : field == "model" ? "IFD0:Model"
                                                 : "IFD0:Software";
            QCOMPARE(jpg.value(tag).toString(), kept);
        }
        QVERIFY(!ReadAll(pair.clipPath()).contains("EVIL"));
        QVERIFY(!ReadAll(pair.photoPath()).contains("EVIL"));
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));
    }

    void clipIsWhatPhonesPlay_data() {
        QTest::addColumn<QStringList>("encoding"); // of a timed source; none: the iPhone 15 Pro's movie
        QTest::addColumn<QString>("pixelFormat");
        QTest::newRow("10-bit HEVC") << QStringList{"-c:v",        "libx265",      "-pix_fmt",
                                                    "yuv420p10le", "-x265-params", "log-level=error"}
                                     << "yuv420p";
        QTest::newRow("4:4:4 H.264") << QStringList{"-pix_fmt", "yuv444p"} << "yuv420p";
        QTest::newRow("full-range iPhone HEVC") << QStringList() << "yuvj420p";
    }
    // Phones decode 8-bit 4:2:0 H.264 alone: a High 10 or 4:4:4 clip would
    // give a Live Photo that does not move.
    void clipIsWhatPhonesPlay() {
        QFETCH(QStringList, encoding);
        QTemporaryDir out;
        QString video = Iphone15Movie;
        if (!encoding.isEmpty()) {
            video = out.filePath("source.mp4");
            QVERIFY(MakeTimedClip(video, 4, {160, 120}, 30, 0, encoding));
        }
        const QString clip = out.filePath("ouput.mov");
        QString errors;
        QVERIFY2(
            RunConverterLine(Converter() + " -ss 0.5 -t 1 -y -i " + QuotePath(video) + "  " + QuotePath(clip),
                             &errors) == 0,
            qPrintable(errors));
        const QStringList stream =
            RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,profile,pix_fmt", "-of", "default=nw=1:nk=1", clip})
                .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(stream.value(0), QStringLiteral("h264"));
        QVERIFY2(stream.value(1) == "High" || stream.value(1) == "Main", qPrintable(stream.join(u' ')));
        QTEST(stream.value(2), "pixelFormat");
        // And it shows its moments.
        if (!encoding.isEmpty())
            QVERIFY(qAbs(TimeShown(FrameAt(clip, 0.5)) - 1.0) < 0.05);
    }

    // A screen recording of odd width or height makes a pair: the encoder
    // takes even sizes alone, so the clip loses its last column or row, and
    // the still is the clip's size. And a GIF at the source's own size.
    void oddSizesMakePairs_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("easy");
        QTest::addColumn<QSize>("paired"); // upright, as the pair shows it
        QTest::newRow("odd width and height, advanced page")
            << QSize(161, 121) << 0 << false << QSize(160, 120);
        QTest::newRow("odd width and height, easy page") << QSize(161, 121) << 0 << true << QSize(160, 120);
        QTest::newRow("odd height, turned a quarter") << QSize(162, 121) << 90 << false << QSize(120, 162);
    }
    void oddSizesMakePairs() {
        QFETCH(QSize, size);
        QFETCH(int, rotate);
        QFETCH(bool, easy);
        QFETCH(QSize, paired);
        QTemporaryDir out;
        // In 4:4:4, which takes odd sizes, as screen recorders' codecs do.
        QString video = SharedClip(
            QStringLiteral("odd recording %1x%2.mp4").arg(size.width()).arg(size.height()),
            [&](const QString& path) {
                const QString timed = out.filePath("timed.mp4");
                return MakeTimedClip(timed, 4, {160, 120}, 30) &&
                       RunFfmpeg({"-i", timed, "-vf",
                                  QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height()), "-c:v",
                                  "libx264", "-pix_fmt", "yuv444p", path});
            });
        QCOMPARE(ProbeSize(video), size);
        if (rotate) {
            const QString turned = out.filePath("odd recording.mov");
            QVERIFY(RunFfmpeg(
                {"-i", video, "-c", "copy", "-metadata:s:v:0", "rotate=" + QString::number(rotate), turned}));
            video = turned;
        }
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        const QStringList lines = easy ? EasyLivePhotoCommands(app(), video, "2", 2, 1.0f, " ", pair)
                                       : AdvancedLivePhotoCommands(app(), video, "1", "3", "2", pair);
        for (const QString& line : lines) {
            QString errors;
            QVERIFY2(RunConverterLine(line, &errors) == 0, qPrintable(errors));
        }
        QCOMPARE(ProbeSize(pair.clipPath()), paired);
        const QImage still(pair.photoPath());
        QCOMPARE(still.size(), paired);
        const double shown = TimeShown(still.transformed(QTransform().rotate(rotate)));
        QVERIFY2(qAbs(shown - 2.0) < 0.02, qPrintable(QString::number(shown)));
        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));

        const QString gif = out.filePath("odd.gif");
        QCOMPARE(RunConverterLine(Converter() + " -y -i " + QuotePath(video) + "  " + QuotePath(gif)), 0);
        QCOMPARE(QImage(gif).size(), rotate % 180 ? size.transposed() : size);
    }

    void joinedMovieKeepsTheFirstInputsWhenAndWhere() {
        QTemporaryDir out;
        QFile list(out.filePath("sourcefile.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write((JoinListLine(Iphone6Movie) + "\r\n" + JoinListLine(Iphone6Movie) + "\r\n").toUtf8());
        list.close();
        QString errors;
        QVERIFY2(RunConverterLine(JoinCommand(app(), out.path(), "-s 160x120 "), &errors) == 0,
                 qPrintable(errors));
        const QJsonObject mov = ExifOf(out.filePath("output.mov"), {"-n"});
        QCOMPARE(mov.value("Keys:CreationDate").toString(), QStringLiteral("2019:07:24 11:25:40+03:00"));
        QCOMPARE(mov.value("QuickTime:CreateDate").toString(), QStringLiteral("2019:07:24 08:25:40"));
        QCOMPARE(mov.value("Keys:GPSCoordinates").toString(), QStringLiteral("32.0929 34.862 28.516"));
        QCOMPARE(mov.value("Keys:Model").toString(), QStringLiteral("iPhone 6"));
        QVERIFY(qAbs(ProbeDuration(out.filePath("output.mov")) - 8.0) < 0.2);
    }

    void readsDatesAndPlaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // as written back with its fraction, or "" for unreadable
        QTest::newRow("a camera's") << "2019-07-24T11:25:40+0300"
                                    << "2019-07-24T11:25:40.000000+0300";
        QTest::newRow("UTC") << "2019-07-24T11:25:40Z"
                             << "2019-07-24T11:25:40.000000+0000";
        QTest::newRow("fraction, zone with colon") << "2025-08-06T17:14:21.25-05:00"
                                                   << "2025-08-06T17:14:21.250000-0500";
        QTest::newRow("no zone") << "2019-07-24 11:25:40"
                                 << "2019-07-24T11:25:40.000000";
        QTest::newRow("a date alone") << "2019-07-24"
                                      << "";
        QTest::newRow("month 13") << "2019-13-24T11:25:40Z"
                                  << "";
        QTest::newRow("February 29 of a leap year") << "2020-02-29T11:25:40Z"
                                                    << "2020-02-29T11:25:40.000000+0000";
        QTest::newRow("February 29 of another year") << "2019-02-29T11:25:40Z"
                                                     << "";
        QTest::newRow("April 31") << "2019-04-31T11:25:40Z"
                                  << "";
        QTest::newRow("trailing text") << "2019-07-24T11:25:40+0300 x"
                                       << "";
    }
    void readsDatesAndPlaces() {
        QFETCH(QString, text);
        const std::optional<Moment> moment = ParseDate(S(text));
        QTEST(moment ? QString::fromStdString(DateText(*moment, true)) : QString(), "read");
    }

    void readsIso6709Points_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("latitude"); // NaN: unreadable
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("altitude"); // NaN: none
        QTest::newRow("degrees, altitude") << "+32.0929+034.8620+028.516/" << 32.0929 << 34.862 << 28.516;
        QTest::newRow("degrees and minutes") << "+4012.6-07500.3/" << 40.21 << -75.005 << qQNaN();
        QTest::newRow("degrees, minutes, seconds") << "-334512+0183000/" << -33.7533333 << 18.5 << qQNaN();
        QTest::newRow("with a reference system")
            << "+35.6895+139.6917CRSWGS_84/" << 35.6895 << 139.6917 << qQNaN();
        QTest::newRow("no closing slash") << "+35.6895+139.6917" << qQNaN() << 0.0 << qQNaN();
        QTest::newRow("latitude past the pole") << "+95.0+010.0/" << qQNaN() << 0.0 << qQNaN();
        QTest::newRow("empty") << "" << qQNaN() << 0.0 << qQNaN();
        // A phone's "no location" is no place; a point on the equator, or
        // on the meridian, is one.
        QTest::newRow("0 N 0 E") << "+00.0000+000.0000/" << qQNaN() << 0.0 << qQNaN();
        QTest::newRow("0 N 0 E with an altitude")
            << "+00.0000+000.0000+000.000/" << qQNaN() << 0.0 << qQNaN();
        QTest::newRow("on the equator") << "+00.0000+032.5800/" << 0.0 << 32.58 << qQNaN();
        QTest::newRow("on the meridian") << "+51.4779+000.0000/" << 51.4779 << 0.0 << qQNaN();
    }
    void readsIso6709Points() {
        QFETCH(QString, text);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, altitude);
        const std::optional<GeoPoint> p = ParseIso6709(S(text));
        QCOMPARE(p.has_value(), !std::isnan(latitude));
        if (!p)
            return;
        QVERIFY(qAbs(p->latitude - latitude) < 1e-6 && qAbs(p->longitude - longitude) < 1e-6);
        QCOMPARE(p->altitude.has_value(), !std::isnan(altitude));
        if (p->altitude)
            QVERIFY(qAbs(*p->altitude - altitude) < 1e-6);
    }

    void makerNoteIsWhatExiftoolExpects() {
        const Bytes note = AppleMakerNote("ID");
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(note.data()), 14),
                 QByteArray("Apple iOS\0\0\x01MM", 14));
        // "ID" and its NUL fit in the entry itself; a longer identifier follows the directory.
        QCOMPARE(note.size(), size_t(14 + 2 + 12 + 4));
        QCOMPARE(AppleMakerNote("E905E6C6-C747-4805-942F-9904A0281F02").size(), size_t(14 + 2 + 12 + 4 + 37));
    }
};

QUORVANE_TEST_MAIN(TestLivePhotoData, QCoreApplication)
#include "tst_livephotodata.moc"
