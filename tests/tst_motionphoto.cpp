// Motion Photos: one photo with its movie after it, as Android phones keep
// them. The files are made here the ways phones write them (the XMP
// directory of Android's format, the older MicroVideo offset, Samsung's
// trailer, a HEIF photo's movie box) and read by the converter, which makes
// of them what it makes of any video; and the Motion Photos it writes are
// read back by exiftool and ffprobe, independent readers.
#include "ConverterTestSupport.h"
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/UnitBasicLib.h"
#include "movies/Capture.h"
#include "movies/MotionPhoto.h"
#include "photos/JpegExif.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace converter;

namespace {

QByteArray LittleEndian(quint64 value, int bytes) {
    QByteArray b;
    for (int k = 0; k < bytes; ++k)
        b += char(value >> (8 * k));
    return b;
}

// The JPEG with an XMP segment holding packet, after its first segment.
QByteArray WithXmp(const QByteArray& jpeg, const QByteArray& packet) {
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
    return jpeg.left(2) + "\xFF\xE1" + BigEndian(quint64(payload.size() + 2), 2) + payload + jpeg.mid(2);
}

QByteArray Packet(const QByteArray& namespaces, const QByteArray& description) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" " +
           namespaces + description + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

QByteArray GoogleNamespaces(const QByteArray& camera = "GCamera", const QByteArray& container = "Container",
                            const QByteArray& item = "Item") {
    return "xmlns:" + camera + "=\"http://ns.google.com/photos/1.0/camera/\" xmlns:" + container +
           "=\"http://ns.google.com/photos/1.0/container/\" xmlns:" + item +
           "=\"http://ns.google.com/photos/1.0/container/item/\"";
}

// A directory part as Pixel phones write it, in attributes.
QByteArray ItemAttributes(const QByteArray& mime, const QByteArray& semantic, const QByteArray& length,
                          const QByteArray& padding = "0") {
    return "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"" + mime + "\" Item:Semantic=\"" +
           semantic + "\" Item:Length=\"" + length + "\" Item:Padding=\"" + padding + "\"/></rdf:li>\n";
}

QByteArray Directory(const QByteArray& items, const QByteArray& prefix = "Container") {
    return "<" + prefix + ":Directory><rdf:Seq>\n" + items + "</rdf:Seq></" + prefix + ":Directory>\n";
}

QByteArray MotionAttributes(qint64 presentationUs) {
    return " GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\" "
           "GCamera:MotionPhotoPresentationTimestampUs=\"" +
           QByteArray::number(presentationUs) + "\">\n";
}

// A Pixel's Motion Photo: the JPEG, its XMP directory of the photo and the movie.
QByteArray PixelStyle(const QByteArray& jpeg, const QByteArray& movie, qint64 presentationUs) {
    const QByteArray items = ItemAttributes("image/jpeg", "Primary", "0") +
                             ItemAttributes("video/mp4", "MotionPhoto", QByteArray::number(movie.size()));
    return WithXmp(jpeg, Packet(GoogleNamespaces(), MotionAttributes(presentationUs) + Directory(items))) +
           movie;
}

// Samsung's trailer after the photo: blocks (a marker, a type, a name and the
// data), then their directory and its length, then "SEFT".
QByteArray SamsungTrailer(QByteArray file, const QList<QPair<quint16, QByteArray>>& blocks) {
    QList<QPair<quint16, QPair<qint64, qint64>>> placed;
    for (const auto& [type, data] : blocks) {
        const qint64 at = file.size();
        const QByteArray name = type == 0x0a30 ? "MotionPhoto_Data" : "Image_UTC_Data";
        file +=
            LittleEndian(0, 2) + LittleEndian(type, 2) + LittleEndian(quint64(name.size()), 4) + name + data;
        placed.append({type, {at, file.size() - at}});
    }
    const qint64 directoryAt = file.size();
    QByteArray directory = "SEFH" + LittleEndian(106, 4) + LittleEndian(quint64(placed.size()), 4);
    for (const auto& [type, where] : placed)
        directory += LittleEndian(0, 2) + LittleEndian(type, 2) +
                     LittleEndian(quint64(directoryAt - where.first), 4) +
                     LittleEndian(quint64(where.second), 4);
    return file + directory + LittleEndian(quint64(directory.size()), 4) + "SEFT";
}

// A HEIF photo whose XMP is an item of its meta box, its movie in an mpvd
// box at its end, as Android's format writes one. The photo itself is left
// out: the readers look for the movie alone.
QByteArray HeifStyle(const QByteArray& xmp, const QByteArray& movie, const QByteArray& exifTiff = {}) {
    const QByteArray ftyp = IsoBox("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const QByteArray hdlr = IsoBox("hdlr", QByteArray(8, 0) + "pict" + QByteArray(13, 0));
    QByteArray infes = IsoBox("infe", QByteArray("\x02\0\0\0", 4) + BigEndian(1, 2) + BigEndian(0, 2) +
                                          "mime" + QByteArray(1, 0) + QByteArray("application/rdf+xml", 20));
    // The photo's Exif as its item holds it: the TIFF block's offset after
    // four bytes, 0, then the block.
    const QByteArray exif = exifTiff.isEmpty() ? QByteArray() : BigEndian(0, 4) + exifTiff;
    if (!exif.isEmpty())
        infes += IsoBox("infe", QByteArray("\x02\0\0\0", 4) + BigEndian(2, 2) + BigEndian(0, 2) + "Exif" +
                                    QByteArray(1, 0));
    const int items = exif.isEmpty() ? 1 : 2;
    const QByteArray iinf = IsoBox("iinf", QByteArray(4, 0) + BigEndian(quint64(items), 2) + infes);
    const auto meta = [&](quint64 offset) {
        QByteArray item = BigEndian(1, 2) + BigEndian(0, 2) + BigEndian(0, 2) + BigEndian(1, 2) +
                          BigEndian(offset, 4) + BigEndian(quint64(xmp.size()), 4);
        if (!exif.isEmpty())
            item += BigEndian(2, 2) + BigEndian(0, 2) + BigEndian(0, 2) + BigEndian(1, 2) +
                    BigEndian(offset + quint64(xmp.size()), 4) + BigEndian(quint64(exif.size()), 4);
        const QByteArray iloc =
            IsoBox("iloc", QByteArray("\x01\0\0\0\x44\0", 6) + BigEndian(quint64(items), 2) + item);
        return IsoBox("meta", QByteArray(4, 0) + hdlr + iinf + iloc);
    };
    const quint64 xmpAt = quint64(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(xmpAt) + IsoBox("mdat", xmp + exif) +
           (movie.isEmpty() ? QByteArray() : IsoBox("mpvd", movie));
}

// Hashes of every decoded video frame.
QString FrameHashes(const QString& file) {
    return RunTool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
}

// The seconds the check of a Live Photo pair gives its still.
double StillSeconds(const LivePhotoTarget& pair) {
    int code = -1;
    const QString report =
        RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
    if (code != 0)
        qWarning("%s", qPrintable(report));
    return code == 0 ? LineAfter(report, "Still-image time:").section(u' ', 0, 0).toDouble() : -1;
}

// Runs "Report.exe --motion-photo STILL MOVIE OUT"; its exit code, and what
// it said in errors.
int MakeMotionPhoto(const QString& still, const QString& movie, const QString& out,
                    QString* errors = nullptr) {
    return RunConverter({"--motion-photo", still, movie, out}, errors);
}

} // namespace

class TestMotionPhoto : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // A two-second clip whose frames show their moment, at 30 a second, as
    // an MP4 (a phone's movie), and the photo at its first second.
    QString movie;
    QByteArray movieBytes;
    QByteArray jpeg;
    QString app() const { return BinDir(); }

    // The pair of a three-second timed clip's seconds 0.5 to 2.5, its
    // photo at 1.3 s (0.8 s into the clip).
    LivePhotoTarget makePair(const QString& folder) {
        const QString source = SharedClip("round.mp4", [](const QString& path) {
            return MakeTimedClip(path, 3, {96, 64}, 30);
        });
        return MakeAdvancedPair(source, folder, "0.5", "2.5", "1.3");
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        WriteAll(path, bytes);
        return path;
    }

private slots:
    void initTestCase() {
        movie = dir.filePath("movie.mp4");
        QVERIFY(MakeTimedClip(movie, 2, {96, 64}, 30, 0, {"-movflags", "+faststart"}));
        movieBytes = ReadAll(movie);
        const QString still = dir.filePath("still.jpg");
        QVERIFY(FrameAt(movie, 1.0).save(still, "JPEG", 90));
        jpeg = ReadAll(still);
    }

    // Where the movie is, as each writer says it, and files that are no
    // Motion Photo, though they look a little like one.
    void findsTheMovie_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("foundBy"); // "" when the file is no Motion Photo
        QTest::addColumn<qint64>("movieAt");
        QTest::addColumn<qint64>("presentationUs"); // -1 when not given
        QTest::addColumn<QString>("problem");
        const QByteArray& m = movieBytes;
        const QByteArray pixel = PixelStyle(jpeg, m, 1000000);
        const qint64 after = pixel.size() - m.size();
        QTest::newRow("Pixel") << pixel << "the XMP directory" << after << qint64(1000000) << "";

        // The same as elements, with prefixes of another writer's.
        const QByteArray elements =
            "<c:MotionPhoto>1</c:MotionPhoto><c:MotionPhotoVersion>1</c:MotionPhotoVersion>"
            "<c:MotionPhotoPresentationTimestampUs> 733000 </c:MotionPhotoPresentationTimestampUs>\n"
            "<d:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><d:Item rdf:parseType=\"Resource\">"
            "<i:Mime>image/jpeg</i:Mime><i:Semantic>Primary</i:Semantic></d:Item></rdf:li>"
            "<rdf:li rdf:parseType=\"Resource\"><d:Item rdf:parseType=\"Resource\"><i:Mime>video/mp4</i:Mime>"
            "<i:Semantic>MotionPhoto</i:Semantic><i:Length>" +
            QByteArray::number(m.size()) + "</i:Length></d:Item></rdf:li></rdf:Seq></d:Directory>";
        const QByteArray other = WithXmp(jpeg, Packet(GoogleNamespaces("c", "d", "i") + ">", elements)) + m;
        QTest::newRow("elements, other prefixes")
            << other << "the XMP directory" << qint64(other.size() - m.size()) << qint64(733000) << "";

        // A gain map between the photo and the movie, padding after it, and
        // a part after the movie: each length counts.
        const QByteArray gainMap = jpeg;
        const QByteArray depth(300, 'd');
        const QByteArray items =
            ItemAttributes("image/jpeg", "Primary", "0") +
            ItemAttributes("image/jpeg", "GainMap", QByteArray::number(gainMap.size()), "16") +
            ItemAttributes("video/mp4", "MotionPhoto", QByteArray::number(m.size())) +
            ItemAttributes("image/jpeg", "Depth", QByteArray::number(depth.size()));
        const QByteArray parts =
            WithXmp(jpeg, Packet(GoogleNamespaces(), MotionAttributes(0) + Directory(items))) + gainMap +
            QByteArray(16, '\0') + m + depth;
        QTest::newRow("gain map, padding and a part after")
            << parts << "the XMP directory" << qint64(parts.size() - depth.size() - m.size()) << qint64(0)
            << "";

        const QByteArray micro =
            WithXmp(jpeg, Packet(GoogleNamespaces(),
                                 " GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" "
                                 "GCamera:MicroVideoOffset=\"" +
                                     QByteArray::number(m.size()) +
                                     "\" GCamera:MicroVideoPresentationTimestampUs=\"500000\">")) +
            m;
        QTest::newRow("MicroVideo") << micro << "the MicroVideo offset" << qint64(micro.size() - m.size())
                                    << qint64(500000) << "";

        const QByteArray samsung = SamsungTrailer(jpeg, {{0x0a01, "1588262400000"}, {0x0a30, m}});
        QTest::newRow("Samsung") << samsung << "Samsung's trailer"
                                 << qint64(jpeg.size() + 8 + 14 + 13 + 8 + 16) << qint64(-1) << "";
        // Newer phones put the movie before the trailer and say where.
        QByteArray record = "mpv2" + BigEndian(quint64(jpeg.size()), 4) + BigEndian(quint64(m.size()), 4);
        const QByteArray mpv2 = SamsungTrailer(jpeg + m, {{0x0a30, record}});
        QTest::newRow("Samsung, mpv2")
            << mpv2 << "Samsung's trailer" << qint64(jpeg.size()) << qint64(-1) << "";

        // Samsung's HEIC motion photos: the trailer after a HEIF photo.
        const QByteArray heifSamsung = SamsungTrailer(HeifStyle(Packet("", ">"), {}), {{0x0a30, m}});
        QTest::newRow("Samsung, HEIF") << heifSamsung << "Samsung's trailer"
                                       << qint64(heifSamsung.size() - 8 - 24 - m.size()) << qint64(-1) << "";
        const QByteArray heifXmp = Packet(GoogleNamespaces(), MotionAttributes(1500000));
        const QByteArray heif = HeifStyle(heifXmp, m);
        QTest::newRow("HEIF") << heif << "the mpvd box" << qint64(heif.size() - m.size()) << qint64(1500000)
                              << "";
        // A directory whose movie is longer than the movie box: the box wins,
        // and the lie is told.
        const QByteArray lyingXmp =
            Packet(GoogleNamespaces(),
                   MotionAttributes(1500000) + Directory(ItemAttributes("image/heic", "Primary", "0") +
                                                         ItemAttributes("video/mp4", "MotionPhoto",
                                                                        QByteArray::number(m.size() + 8))));
        const QByteArray lying = HeifStyle(lyingXmp, m);
        QTest::newRow("HEIF, directory lies") << lying << "the mpvd box" << qint64(lying.size() - m.size())
                                              << qint64(1500000) << "the XMP directory places the movie at";

        QTest::newRow("plain JPEG") << jpeg << "" << qint64(0) << qint64(-1) << "";
        QTest::newRow("JPEG, other XMP")
            << WithXmp(jpeg, Packet("xmlns:dc=\"http://purl.org/dc/elements/1.1/\">",
                                    "<dc:title>GCamera:MotionPhoto Item:Length</dc:title>")) +
                   m
            << "" << qint64(0) << qint64(-1) << "";
        QByteArray none = pixel;
        none.replace("GCamera:MotionPhoto=\"1\"", "GCamera:MotionPhoto=\"0\"");
        QTest::newRow("says it is none") << none << "" << qint64(0) << qint64(-1) << "";
        QTest::newRow("HEIF without a movie")
            << HeifStyle(Packet("", ">"), {}) << "" << qint64(0) << qint64(-1) << "";
        QTest::newRow("a movie") << m << "" << qint64(0) << qint64(-1) << "";
    }
    void findsTheMovie() {
        QFETCH(QByteArray, file);
        QFETCH(QString, foundBy);
        QFETCH(qint64, movieAt);
        QFETCH(qint64, presentationUs);
        QFETCH(QString, problem);
        const Bytes bytes(file.begin(), file.end());
        const std::optional<MotionPhoto> photo = FindMotionPhoto(MemoryBytes(bytes));
        if (foundBy.isEmpty()) {
            QVERIFY(!photo);
            return;
        }
        QVERIFY(photo);
        QCOMPARE(QString::fromStdString(photo->foundBy), foundBy);
        QCOMPARE(qint64(photo->movie.begin), movieAt);
        QCOMPARE(photo->movie.size(), quint64(movieBytes.size()));
        QCOMPARE(file.mid(movieAt, movieBytes.size()), movieBytes);
        QCOMPARE(photo->presentationUs.value_or(-1), presentationUs);
        const QString problems =
            QString::fromStdString(photo->problems.empty() ? "" : photo->problems.front());
        QVERIFY2(problem.isEmpty() ? problems.isEmpty() : problems.startsWith(problem), qPrintable(problems));

        // The check says the same, and fails on the lie.
        const QString path = write("found.jpg", file);
        int code = -1;
        const QString report = RunTool(Converter(), {"--check-motion-photo", path}, &code);
        QCOMPARE(code, problem.isEmpty() ? 0 : 1);
        QVERIFY2(report.contains("found by " + foundBy), qPrintable(report));
        QVERIFY2(report.contains("Movie length:      2.000 s, 60 frames"), qPrintable(report));
        if (presentationUs >= 0)
            QCOMPARE(LineAfter(report, "Key photo at:"),
                     QString::number(presentationUs / 1e6, 'f', 6) + " s");
        else
            QCOMPARE(LineAfter(report, "Key photo at:"), "(not given: the movie's middle, 1.000000 s)");
        if (!problem.isEmpty())
            QVERIFY2(report.contains("Problem:           " + problem), qPrintable(report));
    }

    // Files that say they hold a movie where none is, or are made to harm
    // the reader: each refused with its reason, none read past its end.
    void hostileFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray& m = movieBytes;
        const auto pixelWith = [&](const QByteArray& length) {
            return WithXmp(jpeg, Packet(GoogleNamespaces(),
                                        MotionAttributes(0) +
                                            Directory(ItemAttributes("image/jpeg", "Primary", "0") +
                                                      ItemAttributes("video/mp4", "MotionPhoto", length)))) +
                   m;
        };
        QTest::newRow("length past the file")
            << pixelWith("99999999") << "the XMP directory's lengths add up to more than the file's";
        QTest::newRow("length of 2^64") << pixelWith("18446744073709551616") << "gives part 2 no length";
        QTest::newRow("no movie where it says")
            << pixelWith(QByteArray::number(m.size() + 100)) << "which holds no movie";
        QTest::newRow("movie cut short")
            << PixelStyle(jpeg, m.left(m.size() / 2), 0) << "cut short: its last box runs past its end";
        const int ftyp = int(quint8(m[3])); // the ftyp box, and no more
        QTest::newRow("movie of its ftyp alone")
            << PixelStyle(jpeg, m.left(ftyp), 0) << "cut short: it has no moov box";
        QTest::newRow("says it is one, lists nothing")
            << WithXmp(jpeg, Packet(GoogleNamespaces(), MotionAttributes(0))) << "but it lists no movie";
        QByteArray doctype = PixelStyle(jpeg, m, 0);
        doctype.replace("<x:xmpmeta", "<!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]><x:xmpmeta");
        QTest::newRow("entities") << doctype << "declares a document type";
        QByteArray deep;
        for (int i = 0; i < 5000; ++i)
            deep += "<rdf:Bag>";
        QTest::newRow("nested deep") << WithXmp(jpeg,
                                                Packet(GoogleNamespaces(), MotionAttributes(0) + deep)) +
                                            m
                                     << "nests too deep";
        QByteArray many;
        for (int i = 0; i < 100; ++i)
            many += ItemAttributes("image/jpeg", "Primary", "0");
        QTest::newRow("a directory of 100 parts")
            << WithXmp(jpeg, Packet(GoogleNamespaces(), MotionAttributes(0) + Directory(many))) + m
            << "lists more than 64 parts";
        QTest::newRow("HEIF, XMP of 2 MB")
            << HeifStyle(Packet(GoogleNamespaces(), MotionAttributes(0) + QByteArray(2 << 20, ' ')), m)
            << "the HEIF file's XMP item is more than 1048576 bytes long";
        // Trailers whose directory points at itself, past the file, or
        // places the movie's block before the file's start.
        QByteArray loop = jpeg + "SEFH" + LittleEndian(106, 4) + LittleEndian(1, 4) + LittleEndian(0, 2) +
                          LittleEndian(0x0a30, 2) + LittleEndian(0, 4) + LittleEndian(24, 4);
        loop += LittleEndian(24, 4) + "SEFT";
        QTest::newRow("trailer of itself")
            << loop << "Samsung's trailer places the movie's block outside the file";
        QTest::newRow("trailer longer than the file") << jpeg + LittleEndian(0x7FFFFFFF, 4) + "SEFT"
                                                      << "has a directory that does not fit the file";
        QByteArray before = SamsungTrailer(jpeg, {{0x0a30, m}});
        const int entry = before.size() - 8 - 12;
        before.replace(entry + 4, 4, LittleEndian(quint64(before.size()) * 2, 4));
        QTest::newRow("trailer block before the start")
            << before << "places the movie's block outside the file";
        QByteArray mpv2 = SamsungTrailer(
            jpeg, {{0x0a30, "mpv2" + BigEndian(quint64(jpeg.size()), 4) + BigEndian(0xFFFFFFF0, 4)}});
        QTest::newRow("mpv2 past the end") << mpv2 << "places the movie outside the file";
    }
    void hostileFilesAreRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const Bytes bytes(file.begin(), file.end());
        QString thrown;
        try {
            FindMotionPhoto(MemoryBytes(bytes));
        } catch (const FormatError& e) {
            thrown = QString::fromStdString(e.what());
        }
        QVERIFY2(thrown.contains(reason), qPrintable(thrown));

        // Every page refuses it with that reason, in a few hundred
        // megabytes at most, and writes nothing.
        QTemporaryDir out;
        const QString path = out.filePath("PXL_20240101_hostile.MP.jpg");
        WriteAll(path, file);
        int code = -1;
        const QString report =
            RunTool("prlimit", {"--as=1073741824", "--", Converter(), "--check-motion-photo", path}, &code);
        QCOMPARE(code, 1);
        QVERIFY2(report.contains(reason), qPrintable(report));
        QString errors;
        QCOMPARE(
            RunConverterLine(
                GifCommand(app(), path, OutputSizeOptionFor(false, "", ""), out.filePath("x.gif")), &errors),
            1);
        QVERIFY2(errors.contains("Report.exe: " + path + ": "), qPrintable(errors));
        QVERIFY2(errors.contains(reason), qPrintable(errors));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"PXL_20240101_hostile.MP.jpg"});
    }

    // Each kind of Motion Photo makes what a video makes: a GIF of every
    // frame of its movie, each at its moment; a picture for each second; a
    // pair of the key photo's moment; a part of a join.
    void convertsLikeAVideo_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("Pixel") << PixelStyle(jpeg, movieBytes, 1000000) << "PXL_20240101_120000000.MP.jpg";
        QTest::newRow("Samsung") << SamsungTrailer(jpeg, {{0x0a30, movieBytes}})
                                 << "20240101_120000 it's.jpg";
        QTest::newRow("HEIF") << HeifStyle(Packet(GoogleNamespaces(), MotionAttributes(1000000)), movieBytes)
                              << "Motion photo, HEIF.heic";
        // Names that ffmpeg's picture reader would take for a series.
        QTest::newRow("Pixel, a name with %d, ?, * and {")
            << PixelStyle(jpeg, movieBytes, 1000000) << "PXL_%d ?*{1,2}.MP.jpg";
        QTest::newRow("Samsung, a name with %03d")
            << SamsungTrailer(jpeg, {{0x0a30, movieBytes}}) << "20240101_%03d.jpg";
    }
    void convertsLikeAVideo() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QTemporaryDir out;
        const QString photo = out.filePath(name);
        WriteAll(photo, file);

        const QString gif = out.filePath("moving.gif");
        QCOMPARE(RunConverterLine(GifCommand(app(), photo, OutputSizeOptionFor(false, "", ""), gif)), 0);
        const QString off = FrameOffItsMoment(GifFrames(gif), {96, 64}, 30);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        // The very GIF its movie makes alone.
        const QString movieGif = out.filePath("movie.gif");
        QCOMPARE(RunConverterLine(GifCommand(app(), movie, OutputSizeOptionFor(false, "", ""), movieGif)), 0);
        QVERIFY(ReadAll(gif) == ReadAll(movieGif));

        const QString shots = out.filePath("shots");
        QVERIFY(QDir().mkpath(shots));
        QCOMPARE(RunConverterLine(ScreenshotCommand(app(), photo, shots)), 0);
        QCOMPARE(QDir(shots).entryList(QDir::Files).size(), 2);
        for (int k = 0; k < 2; ++k)
            QCOMPARE(SecondShown(QImage(ScreenshotPath(shots, k + 1))), k);

        // The pair as the advanced page makes it, the key photo's moment the still's.
        const LivePhotoTarget pair = MakeAdvancedPair(photo, out.path(), "0", "2", "1");
        QVERIFY(qAbs(StillSeconds(pair) - 1.0) < 0.001);
        QVERIFY(qAbs(TimeShown(QImage(pair.photoPath())) - 1.0) < 0.02);

        // Joined after a movie: both movies' frames, one after the other. The
        // converter's list of the movies lies in a temporary folder of our own.
        const QString temporary = out.filePath("tmp");
        QVERIFY(QDir().mkpath(temporary));
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.toUtf8());
        WriteAll(out.filePath("sourcefile.txt"),
                 (JoinListLine(movie) + "\n" + JoinListLine(photo) + "\n").toUtf8());
        const int joinedCode =
            RunConverterLine(JoinCommand(app(), out.path(), OutputSizeOptionFor(false, "", "")));
        if (tmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        QCOMPARE(joinedCode, 0);
        const QString joined = out.filePath("output.mov");
        QVERIFY(qAbs(TimeShown(FrameAt(joined, 3.5)) - 1.5) < 0.05);
        // The list is the user's: it is left as written, and no list of ours stays.
        QCOMPARE(ReadAll(out.filePath("sourcefile.txt")),
                 (JoinListLine(movie) + "\n" + JoinListLine(photo) + "\n").toUtf8());
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // The frames of the movie joined to itself.
        WriteAll(out.filePath("sourcefile.txt"),
                 (JoinListLine(movie) + "\n" + JoinListLine(movie) + "\n").toUtf8());
        QCOMPARE(
            RunConverterLine(JoinCommand(app(), out.path(), OutputSizeOptionFor(false, "", ""), "twice.mov")),
            0);
        QCOMPARE(FrameHashes(joined), FrameHashes(out.filePath("twice.mov")));
    }

    // A Samsung-style HEIF Motion Photo: its photo's Exif (date, zone, make,
    // model, place) is what its pair is dated and placed by, not its movie's,
    // though the photo's bytes end in the header of the movie's box.
    void heifPhotosOwnExifDatesItsPair() {
        converter::Capture taken;
        taken.when = converter::ParseDate("2024-03-05T14:30:15+05:30");
        taken.where = "+12.9716+077.5946/";
        taken.make = "samsung";
        taken.model = "SM-S901U1";
        const converter::Bytes tagged = converter::WithContentIdentifier(
            converter::Bytes(jpeg.begin(), jpeg.end()), "X", converter::StillFields(taken));
        const converter::Bytes tiff = converter::JpegExifTiff(tagged);
        QTemporaryDir out;
        const QString photo = out.filePath("20240305_143015.heic");
        WriteAll(photo, HeifStyle(Packet(GoogleNamespaces(), MotionAttributes(1000000)), movieBytes,
                                  QByteArray(reinterpret_cast<const char*>(tiff.data()), int(tiff.size()))));
        // The key photo's second, the photo's own moment.
        const LivePhotoTarget pair = MakeAdvancedPair(photo, out.path(), "0", "2", "1");
        const QJsonObject still = ExifOf(pair.photoPath());
        QCOMPARE(still.value("ExifIFD:DateTimeOriginal").toString(), QString("2024:03:05 14:30:15"));
        QCOMPARE(still.value("ExifIFD:OffsetTimeOriginal").toString(), QString("+05:30"));
        QCOMPARE(still.value("IFD0:Make").toString(), QString("samsung"));
        QCOMPARE(still.value("IFD0:Model").toString(), QString("SM-S901U1"));
        QVERIFY2(still.value("GPS:GPSLatitude").toString().startsWith("12 deg 58'"),
                 qPrintable(still.value("GPS:GPSLatitude").toString()));
    }

    // What we write is the user's to share: no result names the tools that
    // made it (their names and versions, the encoder's options, the
    // QuickTime vendor, the colour library), nor dates its colour profile
    // at the moment of the conversion.
    void resultsNameNoTool() {
        QTemporaryDir out;
        // A Display P3 pair of an iPhone's movie, its Motion Photo, a join and a GIF.
        const LivePhotoTarget pair =
            MakeAdvancedPair(QStringLiteral(QUORVANE_FIXTURES "iphone15pro-live-photo/IMG_4394.mov"),
                             out.path(), "0", "1", "0.5");
        const QString motion = out.filePath("ouput.MP.jpg");
        QString errors;
        QVERIFY2(MakeMotionPhoto(pair.photoPath(), pair.clipPath(), motion, &errors) == 0,
                 qPrintable(errors));
        WriteAll(out.filePath("sourcefile.txt"),
                 (JoinListLine(movie) + "\n" + JoinListLine(movie) + "\n").toUtf8());
        QCOMPARE(RunConverterLine(JoinCommand(app(), out.path(), OutputSizeOptionFor(false, "", ""))), 0);
        QCOMPARE(RunConverterLine(
                     GifCommand(app(), movie, OutputSizeOptionFor(false, "", ""), out.filePath("a.gif"))),
                 0);
        // Where the names are looked for is where tools write them: plain
        // ffmpeg's movie and still hold them there.
        QVERIFY(RunFfmpeg({"-i", movie, "-t", "0.5", out.filePath("plain.mov")}));
        QVERIFY(RunFfmpeg({"-i", movie, "-frames:v", "1", out.filePath("plain.jpg")}));
        QVERIFY(NamedPlaces(ReadAll(out.filePath("plain.mov"))).contains("Lavf"));
        QVERIFY(NamedPlaces(ReadAll(out.filePath("plain.jpg"))).contains("Lavc"));
        const QString today = QDate::currentDate().toString("yyyy:MM:dd");
        for (const QString& file :
             {pair.clipPath(), pair.photoPath(), motion, out.filePath("output.mov"), out.filePath("a.gif")}) {
            const QByteArray bytes = ReadAll(file);
            QVERIFY(!bytes.isEmpty());
            // The long names nowhere; the short ones (which compressed
            // pictures may hold by chance) nowhere a tool writes one.
            for (const char* stamp : {"x264 - core", "Little CMS", "use freely"})
                QVERIFY2(!bytes.contains(stamp), qPrintable(QFileInfo(file).fileName() + ": " + stamp));
            const QByteArray named = NamedPlaces(bytes);
            QVERIFY(named.size() > 100);
            for (const char* stamp : {"Lavf", "Lavc", "FFMP", "lcms"})
                QVERIFY2(!named.contains(stamp), qPrintable(QFileInfo(file).fileName() + ": " + stamp));
        }
        const QJsonObject still = ExifOf(pair.photoPath());
        QCOMPARE(still.value("ICC_Profile:ProfileDescription").toString(), QString("Display P3"));
        QVERIFY(!still.value("ICC-header:ProfileDateTime").toString().startsWith(today));
        // Readers still read every one of them.
        int code = -1;
        RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, 0);
        RunTool(Converter(), {"--check-motion-photo", motion}, &code);
        QCOMPARE(code, 0);
        QVERIFY(qAbs(ProbeDuration(out.filePath("output.mov")) - 2 * ProbeDuration(movie)) < 0.1);
    }

    // A Motion Photo becomes a Live Photo pair whose still is the photo
    // itself, pixel for pixel, no longer saying a movie follows, and whose
    // clip is the movie's own frames, its still-image time at the photo's
    // moment; the pair passes the check.
    void motionPhotoBecomesAPairOfItsOwnPhoto_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("Pixel") << PixelStyle(jpeg, movieBytes, 1000000) << "PXL_20240101_120000000.MP.jpg";
        QTest::newRow("Samsung") << SamsungTrailer(jpeg, {{0x0a30, movieBytes}})
                                 << "20240101_120000 it's.jpg";
    }
    void motionPhotoBecomesAPairOfItsOwnPhoto() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QTemporaryDir out;
        const QString photo = out.filePath(name);
        WriteAll(photo, file);
        const QString clip = out.filePath("IMG_0001.mov"), still = out.filePath("IMG_0001.jpg");
        QString errors;
        QCOMPARE(RunConverterLine(Converter() + " --live-photo-pair " + QuotePath(photo) + " " +
                                      QuotePath(clip) + " " + QuotePath(still),
                                  &errors),
                 0);
        int code = -1;
        const QString report = RunTool(Converter(), {"--check-live-photo", still, clip}, &code);
        QVERIFY2(code == 0, qPrintable(report));
        // The photo's own pixels, and nothing of the Motion Photo.
        QVERIFY(QImage(still) == QImage::fromData(jpeg, "JPEG"));
        const QByteArray stillBytes = ReadAll(still);
        QVERIFY(!FindMotionPhoto(MemoryBytes(Bytes(stillBytes.begin(), stillBytes.end()))));
        // The movie's own frames, and its still at the photo's moment (its
        // presentation time, or the middle where the file gives none).
        QCOMPARE(FrameHashes(clip), FrameHashes(movie));
        const double at = LineAfter(report, "Still-image time:").section(u' ', 0, 0).toDouble();
        const double expected = name.startsWith("PXL") ? 1.0 : ProbeDuration(movie) / 2;
        QVERIFY2(qAbs(at - expected) < 0.05, qPrintable(report));
        // An earlier pair of those names stays when the photo is none.
        const QByteArray earlier = ReadAll(clip);
        WriteAll(out.filePath("plain.jpg"), jpeg);
        QVERIFY(RunConverterLine(Converter() + " --live-photo-pair " + QuotePath(out.filePath("plain.jpg")) +
                                     " " + QuotePath(clip) + " " + QuotePath(still),
                                 &errors) != 0);
        QVERIFY2(errors.contains("is not a Motion Photo"), qPrintable(errors));
        QCOMPARE(ReadAll(clip), earlier);
    }

    // The still's own XMP keeps what it says, and the Motion Photo's is
    // added to it; that of an earlier Motion Photo gives way.
    void stillsOwnXmpIsKept_data() {
        QTest::addColumn<QByteArray>("still");
        QTest::addColumn<QByteArray>("kept"); // "" when nothing of it is
        const QByteArray title =
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Holiday</rdf:li></rdf:Alt>"
            "</dc:title>";
        QTest::newRow("no XMP") << jpeg << QByteArray();
        QTest::newRow("a title") << WithXmp(jpeg, Packet(title, "")) << QByteArray("Holiday");
        QByteArray tail = Packet(title, "");
        tail.replace("<?xpacket end=\"w\"?>", "<!-- </rdf:RDF> --><?xpacket end=\"w\"?>");
        QTest::newRow("an end tag in a comment") << WithXmp(jpeg, tail) << QByteArray("Holiday");
        QTest::newRow("an earlier Motion Photo's") << PixelStyle(jpeg, {}, 12345) << QByteArray();
    }
    void stillsOwnXmpIsKept() {
        QFETCH(QByteArray, still);
        QFETCH(QByteArray, kept);
        const Bytes made = WithMotionPhotoXmp(Bytes(still.begin(), still.end()), movieBytes.size(), 250000);
        QByteArray file(reinterpret_cast<const char*>(made.data()), qsizetype(made.size()));
        QVERIFY(QImage::fromData(file, "JPEG") == QImage::fromData(jpeg, "JPEG"));
        if (!kept.isEmpty())
            QVERIFY(file.contains(kept));
        QCOMPARE(file.count("Container:Directory>"), 2); // one directory, opened and closed
        file += movieBytes;
        const std::optional<MotionPhoto> photo =
            FindMotionPhoto(MemoryBytes(Bytes(file.begin(), file.end())));
        QVERIFY(photo);
        QVERIFY(photo->problems.empty());
        QCOMPARE(photo->movie.begin, quint64(file.size() - movieBytes.size()));
        QCOMPARE(photo->presentationUs.value_or(-1), 250000);
    }

    // A pair made one Motion Photo: the still, pixel for pixel, with the XMP
    // Android's format asks for; after it an H.264 MP4 of the clip's frames
    // that shows the still at the key photo's moment, dated and placed as
    // the pair. From a timed clip, an HDR HEVC one, and an iPhone's pair.
    void pairBecomesAMotionPhoto_data() {
        QTest::addColumn<QString>("source"); // "" for the iPhone's pair
        QTest::addColumn<bool>("timed");
        const QStringList dated{"-metadata", "creation_time=2020-01-02T03:04:05.000000Z",
                                "-metadata", "location=+48.8584+002.2945/",
                                "-metadata", "make=Google",
                                "-metadata", "model=Pixel 7"};
        QTest::newRow("H.264, dated and placed") << SharedClip("dated.mp4", [&](const QString& path) {
            return MakeTimedClip(path, 3, {96, 64}, 30, 0, dated);
        }) << true;
        QTest::newRow("HDR HEVC, 10 bits") << SharedClip("hdr.mov", [&](const QString& path) {
            return MakeTimedClip(path, 3, {96, 64}, 30, 0,
                                 QStringList{"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt",
                                             "yuv420p10le", "-tag:v", "hvc1", "-colorspace", "bt2020nc",
                                             "-color_primaries", "bt2020", "-color_trc", "arib-std-b67"} +
                                     dated);
        }) << false;
        QTest::newRow("iPhone 6s pair") << QString() << false;
        // HEVC at a variable rate, turned a quarter: made H.264, each frame kept.
        QTest::newRow("iPhone 15 Pro movie")
            << QStringLiteral(QUORVANE_FIXTURES "iphone15pro-live-photo/IMG_4394.mov") << false;
    }
    void pairBecomesAMotionPhoto() {
        QFETCH(QString, source);
        QFETCH(bool, timed);
        QTemporaryDir out;
        LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), out.path());
        // Our pairs' stills are frames of their clips at the marker; an
        // iPhone's is a photo of its own.
        bool stillIsTheMarkersFrame = true;
        if (source.isEmpty()) {
            pair = {QStringLiteral(QUORVANE_FIXTURES "iphone-live-photo"), "train.mov", "train.jpg", {}};
            stillIsTheMarkersFrame = false;
        } else if (source.endsWith("IMG_4394.mov")) {
            // The iPhone's movie with a JPEG still of ours, as any Live Photo pair.
            pair = {out.path(), "IMG_4394.mov", "still.jpg", {}};
            QVERIFY(QFile::copy(source, pair.clipPath()));
            QCOMPARE(RunConverterLine(Converter() + " -ss 1 -y -i " + QuotePath(source) + "  " +
                                      QuotePath(pair.photoPath())),
                     0);
            stillIsTheMarkersFrame = false;
        } else {
            pair = MakeAdvancedPair(source, out.path(), "0.5", "2.5", "1.7");
        }
        // The key photo is where the movie's marker is, whoever made the still.
        const double still =
            LineAfter(RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}),
                      "Still-image time:")
                .section(u' ', 0, 0)
                .toDouble();
        QVERIFY(still > 0);
        const QString made = out.filePath("it's a Motion Photo.MP.jpg");
        QString errors;
        QVERIFY2(MakeMotionPhoto(pair.photoPath(), pair.clipPath(), made, &errors) == 0, qPrintable(errors));

        int code = -1;
        const QString report = RunTool(Converter(), {"--check-motion-photo", made}, &code);
        QVERIFY2(code == 0, qPrintable(report));
        // (The pair's check gives the marker to the millisecond.)
        const double key = LineAfter(report, "Key photo at:").section(u' ', 0, 0).toDouble();
        QVERIFY2(qAbs(key - still) < 0.0006, qPrintable(report));

        // exiftool reads Android's properties, and the movie's length as it is.
        const QByteArray bytes = ReadAll(made);
        const std::optional<MotionPhoto> photo =
            FindMotionPhoto(MemoryBytes(Bytes(bytes.begin(), bytes.end())));
        QVERIFY(photo && photo->foundBy == "the XMP directory" && photo->movie.end == quint64(bytes.size()));
        const QJsonObject xmp = ExifOf(made);
        QCOMPARE(xmp.value("XMP-GCamera:MotionPhoto").toInt(), 1);
        QCOMPARE(xmp.value("XMP-GCamera:MotionPhotoVersion").toInt(), 1);
        QCOMPARE(xmp.value("XMP-GCamera:MotionPhotoPresentationTimestampUs").toVariant().toLongLong(),
                 qRound64(key * 1e6));
        const QJsonArray directory = ExifOf(made, {"-struct"}).value("XMP-Container:Directory").toArray();
        QCOMPARE(directory.size(), 2);
        QCOMPARE(directory[0]["Item"]["Semantic"].toString(), QStringLiteral("Primary"));
        QCOMPARE(directory[1]["Item"]["Semantic"].toString(), QStringLiteral("MotionPhoto"));
        QCOMPARE(directory[1]["Item"]["Mime"].toString(), QStringLiteral("video/mp4"));
        QCOMPARE(directory[1]["Item"]["Length"].toVariant().toULongLong(), photo->movie.size());

        // The JPEG is the still's picture, pixel for pixel, and keeps its Exif.
        const QImage photoPart = QImage::fromData(bytes.left(qsizetype(photo->movie.begin)), "JPEG");
        QVERIFY(!photoPart.isNull());
        QVERIFY(photoPart == QImage(pair.photoPath()));
        const QJsonObject stillExif = ExifOf(pair.photoPath());
        QCOMPARE(xmp.value("ExifIFD:DateTimeOriginal"), stillExif.value("ExifIFD:DateTimeOriginal"));
        // It is no Live Photo's still: no Apple identifier ties it to the
        // pair's movie (the pair's still keeps it), and every other tag of
        // the Apple maker note reads as before.
        if (!source.endsWith("IMG_4394.mov")) // a still of ours of another name is no pair's
            QVERIFY(stillExif.contains("Apple:MediaGroupUUID"));
        QVERIFY2(!xmp.contains("Apple:MediaGroupUUID"),
                 qPrintable(xmp.value("Apple:MediaGroupUUID").toString()));
        const QByteArray primary = bytes.left(qsizetype(photo->movie.begin));
        QCOMPARE(QString::fromStdString(ContentIdentifierOf(Bytes(primary.begin(), primary.end()))),
                 QString());
        for (auto it = stillExif.begin(); it != stillExif.end(); ++it) {
            if (it.key().startsWith("Apple:") && it.key() != "Apple:MediaGroupUUID")
                QVERIFY2(xmp.value(it.key()) == it.value(), qPrintable(it.key()));
        }

        // After it an H.264 MP4 of the clip's frames, whose key photo is the still.
        const QString mp4 = out.filePath("tail.mp4");
        WriteAll(mp4, bytes.mid(qsizetype(photo->movie.begin)));
        const QString format = RunTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                   "stream=codec_name,pix_fmt", "-of", "csv=p=0", mp4})
                                   .trimmed();
        QVERIFY2(format == "h264,yuv420p" || format == "h264,yuvj420p", qPrintable(format));
        QCOMPARE(ProbeFrameCount(mp4), ProbeFrameCount(pair.clipPath()));
        QVERIFY(qAbs(ProbeDuration(mp4) - ProbeDuration(pair.clipPath())) < 0.05);
        // The frame at the key photo shows the still's colours too.
        if (stillIsTheMarkersFrame) {
            const double psnr = PsnrAgainstFrame(pair.photoPath(), mp4, still);
            QVERIFY2(psnr > 30, qPrintable(QString::number(psnr)));
        }
        if (timed)
            QVERIFY(qAbs(TimeShown(FrameAt(mp4, still)) - TimeShown(QImage(pair.photoPath()))) < 0.02);
        const QString ffprobeErrors =
            RunTool("sh", {"-c", "ffmpeg -v error -nostdin -i \"$0\" -f null - 2>&1", mp4});
        QVERIFY2(ffprobeErrors.isEmpty(), qPrintable(ffprobeErrors));

        // Dated and placed as the pair's movie, and nothing of the user's files.
        const QJsonObject clip = ExifOf(pair.clipPath());
        const QJsonObject movieTags = ExifOf(mp4);
        // The moment the phone took it, where it says (an iPhone's header
        // holds it to the second, rounded).
        const char* date = clip.contains("Keys:CreationDate") ? "Keys:CreationDate" : "QuickTime:CreateDate";
        QVERIFY(clip.contains(date));
        QCOMPARE(movieTags.value(date), clip.value(date));
        for (const char* tag : {"Composite:GPSPosition", "Keys:Make", "Keys:Model"})
            QCOMPARE(movieTags.value(tag), clip.value(tag));
        QVERIFY(!QString::fromLatin1(bytes).contains(out.path()));
        QVERIFY(!NamedPlaces(bytes).contains("Lavf"));
    }

    // The way back: the pair of a Motion Photo written here has the very
    // moment of the pair it was made of.
    void motionPhotoBecomesAPairAgain() {
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QString made = out.filePath("round.MP.jpg");
        QCOMPARE(MakeMotionPhoto(pair.photoPath(), pair.clipPath(), made), 0);
        const QString key = LineAfter(RunTool(Converter(), {"--check-motion-photo", made}), "Key photo at:");
        QCOMPARE(key, "0.800000 s");

        QTemporaryDir back;
        const LivePhotoTarget again = MakeAdvancedPair(made, back.path(), "0", "2", key.section(u' ', 0, 0));
        QVERIFY(qAbs(StillSeconds(again) - 0.8) < 0.001);
        QVERIFY(qAbs(TimeShown(QImage(again.photoPath())) - 1.3) < 0.02);
    }

    // A JPEG may put fill bytes (0xFF) before any marker, as some encoders
    // and editors do: such a still is read as the same still by the check,
    // the Motion Photo's writer and its reader alike.
    void stillWithFillBytes() {
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QByteArray still = ReadAll(pair.photoPath());
        // One fill byte before the second segment's marker, three before the scan's.
        QByteArray filled = still;
        const qsizetype second = 4 + ((uchar(still[4]) << 8) | uchar(still[5]));
        QVERIFY(uchar(still[second]) == 0xFF);
        const qsizetype scan = still.indexOf("\xFF\xDA");
        QVERIFY(scan > second);
        filled.insert(scan, "\xFF\xFF\xFF");
        filled.insert(second, "\xFF");
        const QImage picture(pair.photoPath());
        QVERIFY(QImage::fromData(filled, "JPEG") == picture);
        WriteAll(pair.photoPath(), filled);

        int code = -1;
        const QString report =
            RunTool(Converter(), {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QVERIFY2(code == 0, qPrintable(report));
        QVERIFY(qAbs(LineAfter(report, "Still-image time:").section(u' ', 0, 0).toDouble() - 0.8) < 0.001);

        const QString made = out.filePath("filled.MP.jpg");
        QString errors;
        QVERIFY2(MakeMotionPhoto(pair.photoPath(), pair.clipPath(), made, &errors) == 0, qPrintable(errors));
        const QString check = RunTool(Converter(), {"--check-motion-photo", made}, &code);
        QVERIFY2(code == 0, qPrintable(check));
        QCOMPARE(LineAfter(check, "Key photo at:"), "0.800000 s");
        const QByteArray bytes = ReadAll(made);
        const std::optional<MotionPhoto> photo =
            FindMotionPhoto(MemoryBytes(Bytes(bytes.begin(), bytes.end())));
        QVERIFY(photo && photo->foundBy == "the XMP directory");
        QVERIFY(QImage::fromData(bytes.left(qsizetype(photo->movie.begin)), "JPEG") == picture);
        QCOMPARE(ExifOf(made).value("XMP-GCamera:MotionPhoto").toInt(), 1);
    }

    // What cannot be made says why, and leaves an earlier file of that name
    // as it was.
    void motionPhotoRefusals_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a missing movie") << "missing"
                                         << "cannot read the input";
        QTest::newRow("a movie that is none") << "no movie"
                                              << "could not make the movie of";
        QTest::newRow("a folder that is a file") << "folder"
                                                 << "";
        QTest::newRow("a full disk") << "disk full"
                                     << "No space left on device";
    }
    void motionPhotoRefusals() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QTemporaryDir out;
        const LivePhotoTarget pair = makePair(out.path());
        const QString still = pair.photoPath();
        QString clip = pair.clipPath();
        QString made = out.filePath("earlier.MP.jpg");
        std::unique_ptr<SmallDisk> small;
        if (fault == "missing")
            clip = out.filePath("gone.mov");
        else if (fault == "no movie")
            clip = write("none.mov", "this is no movie");
        else if (fault == "folder")
            made = pair.photoPath() + "/earlier.MP.jpg";
        if (fault == "disk full") {
            small = std::make_unique<SmallDisk>(512);
            if (!small->mounted())
                QSKIP("mounting a small disk needs root");
            made = small->path() + "/earlier.MP.jpg";
        }
        const QByteArray earlier = "an earlier file of this name";
        if (fault != "folder")
            WriteAll(made, earlier);
        if (small)
            small->fill();
        QString errors;
        const int code = MakeMotionPhoto(still, clip, made, &errors);
        QVERIFY2(code != 0, qPrintable(errors));
        QVERIFY2(errors.contains("Report.exe: ") && errors.contains(reason), qPrintable(errors));
        if (fault != "folder")
            QCOMPARE(ReadAll(made), earlier);
        // Nothing else is left beside it.
        QStringList left = QDir(QFileInfo(made).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("filler");
        for (const QString& name : left)
            QVERIFY2(QStringList({"ouput.mov", "ouput.jpg", "earlier.MP.jpg"}).contains(name),
                     qPrintable(name));
    }
};

QUORVANE_TEST_MAIN(TestMotionPhoto, QCoreApplication)
#include "tst_motionphoto.moc"
