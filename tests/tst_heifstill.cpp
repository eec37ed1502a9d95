// HEIC stills made JPEGs: pictures of HEVC tiles written here box by box
// (laid out, cut, turned and mirrored in each way the format allows), and a
// real iPhone 15 Pro Live Photo made a Motion Photo and a pair again, its
// photo checked against libheif's own decoding of it.
#include "ConverterTestSupport.h"
#include "TestSupport.h"

#include "common/FileIo.h"
#include "movies/MotionPhoto.h"
#include "photos/Heif.h"
#include "photos/JpegExif.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTransform>
#include <QtTest>

using namespace converter;

namespace {

const QString Fixture = QStringLiteral(QUORVANE_FIXTURES "iphone15pro-live-photo/");

// A full box: its version and flags, then its contents.
QByteArray FullBox(const char* type, int version, const QByteArray& contents, quint32 flags = 0) {
    return IsoBox(type, BigEndian(quint64(version), 1) + BigEndian(flags, 3) + contents);
}

// A chart of 4x4 squares of 32 pixels, each of its own colour, so that a
// square anywhere but in its place shows.
QImage Chart() {
    QImage chart(128, 128, QImage::Format_RGB888);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const int n = row * 4 + column;
            const QColor colour =
                QColor::fromHsv((n * 360 / 16 + (n % 2) * 180) % 360, 200 + (n % 3) * 25, 120 + (n % 4) * 40);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    chart.setPixelColor(column * 32 + x, row * 32 + y, colour);
        }
    return chart;
}

// Tiles of the chart coded by x265 as HEIF codes them: one decoder
// configuration (the hvcC box's contents) and each tile's NAL units, each
// after its four-byte length, without the encoder's own SEI.
struct CodedTiles {
    QByteArray config;
    QList<QByteArray> tiles;
};

CodedTiles Code(const QList<QImage>& tiles, const QTemporaryDir& dir) {
    const QSize size = tiles.first().size();
    QByteArray frames;
    for (const QImage& tile : tiles) {
        const QImage rgb = tile.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            frames.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    const QString raw = dir.filePath("tiles.rgb"), coded = dir.filePath("tiles.hevc");
    WriteAll(raw, frames);
    RunTool("ffmpeg", {"-v",           "error",
                       "-nostdin",     "-y",
                       "-f",           "rawvideo",
                       "-pix_fmt",     "rgb24",
                       "-s",           QString("%1x%2").arg(size.width()).arg(size.height()),
                       "-i",           raw,
                       "-pix_fmt",     "yuv420p",
                       "-c:v",         "libx265",
                       "-x265-params", "log-level=error:keyint=1:open-gop=0:info=0",
                       "-f",           "hevc",
                       coded});
    const QByteArray stream = ReadAll(coded);
    // The NAL units between start codes.
    QList<QByteArray> units;
    qsizetype at = stream.indexOf(QByteArray("\0\0\1", 3));
    while (at >= 0) {
        const qsizetype begin = at + 3;
        qsizetype next = stream.indexOf(QByteArray("\0\0\1", 3), begin);
        qsizetype end = next < 0 ? stream.size() : next;
        while (end > begin && stream[end - 1] == 0)
            --end;
        units.append(stream.mid(begin, end - begin));
        at = next;
    }
    CodedTiles out;
    QByteArray arrays;
    int arrayCount = 0;
    for (const QByteArray& unit : units) {
        const int type = (uchar(unit[0]) >> 1) & 0x3F;
        if (type >= 32 && type <= 34) {
            arrays += char(0x80 | type) + BigEndian(1, 2) + BigEndian(quint64(unit.size()), 2) + unit;
            ++arrayCount;
        } else if (type < 32) {
            out.tiles.append(BigEndian(quint64(unit.size()), 4) + unit);
        }
    }
    // Version 1, Main profile; four-byte lengths; then the parameter sets.
    out.config = QByteArray("\x01\x01\x60\0\0\0\0\0\0\0\0\0\x5A\xF0\0\xFC\xFD\xF8\xF8\0\0", 21) + char(0x0F) +
                 char(arrayCount) + arrays;
    return out;
}

// A HEIF file's picture and how it is laid out and shown.
struct HeifLayout {
    int columns = 2;
    int rows = 2;
    QSize size{120, 100}; // the grid's, cut from the tiles' top left
    QRect crop;           // its clean aperture; none when null
    int turns = 0;        // irot: quarter turns anticlockwise
    int mirror = -1;      // imir's axis: 0 vertical, 1 horizontal; -1 none
    bool grid = true;     // false: one tile, the primary picture itself
    QByteArray exif;      // a TIFF block for its Exif item, or none
};

// The HEIF file of the chart's tiles laid out so.
QByteArray MakeHeif(const HeifLayout& l, const CodedTiles& coded, QSize tileSize) {
    const int tileCount = l.grid ? l.columns * l.rows : 1;
    const quint64 gridId = 100, exifId = 200;
    const quint64 primary = l.grid ? gridId : 1;
    // The items' data, one after the other in mdat.
    QList<QPair<quint64, QByteArray>> data;
    for (int i = 0; i < tileCount; ++i)
        data.append({quint64(i + 1), coded.tiles[i]});
    if (l.grid)
        data.append({gridId, QByteArray(2, 0) + char(l.rows - 1) + char(l.columns - 1) +
                                 BigEndian(quint64(l.size.width()), 2) +
                                 BigEndian(quint64(l.size.height()), 2)});
    if (!l.exif.isEmpty())
        data.append({exifId, BigEndian(0, 4) + l.exif});

    QByteArray infes;
    for (const auto& [id, bytes] : data) {
        const char* type = id == gridId ? "grid" : id == exifId ? "Exif" : "hvc1";
        infes += FullBox("infe", 2, BigEndian(id, 2) + BigEndian(0, 2) + type + QByteArray(1, 0));
    }
    const QByteArray iinf = FullBox("iinf", 0, BigEndian(quint64(data.size()), 2) + infes);
    QByteArray refs;
    if (l.grid) {
        QByteArray to;
        for (int i = 0; i < tileCount; ++i)
            to += BigEndian(quint64(i + 1), 2);
        refs += IsoBox("dimg", BigEndian(gridId, 2) + BigEndian(quint64(tileCount), 2) + to);
    }
    if (!l.exif.isEmpty())
        refs += IsoBox("cdsc", BigEndian(exifId, 2) + BigEndian(1, 2) + BigEndian(primary, 2));
    const QByteArray iref = refs.isEmpty() ? QByteArray() : FullBox("iref", 0, refs);

    // Properties: 1 hvcC, 2 the tile's ispe, 3 the grid's ispe, 4 colr, then
    // the cut, the turn and the mirror where there are.
    const auto ispe = [](QSize s) {
        return FullBox("ispe", 0, BigEndian(quint64(s.width()), 4) + BigEndian(quint64(s.height()), 4));
    };
    QByteArray ipco =
        IsoBox("hvcC", coded.config) + ispe(tileSize) + ispe(l.size) +
        IsoBox("colr", QByteArray("nclx") + BigEndian(1, 2) + BigEndian(13, 2) + BigEndian(6, 2) + char(0));
    QList<int> shown = {l.grid ? 3 : 2, 4};
    int next = 5;
    if (!l.crop.isNull()) {
        // The aperture's size, then its centre's offset from the picture's.
        const auto fraction = [](qint64 n, qint64 d) {
            return BigEndian(quint64(n) & 0xFFFFFFFF, 4) + BigEndian(quint64(d), 4);
        };
        const qint64 dx = 2 * l.crop.left() + l.crop.width() - l.size.width();
        const qint64 dy = 2 * l.crop.top() + l.crop.height() - l.size.height();
        ipco += IsoBox("clap", fraction(l.crop.width(), 1) + fraction(l.crop.height(), 1) + fraction(dx, 2) +
                                   fraction(dy, 2));
        shown.append(next++);
    }
    if (l.turns != 0) {
        ipco += IsoBox("irot", QByteArray(1, char(l.turns)));
        shown.append(next++);
    }
    if (l.mirror >= 0) {
        ipco += IsoBox("imir", QByteArray(1, char(l.mirror)));
        shown.append(next++);
    }
    QByteArray associations;
    int entries = 0;
    const auto associate = [&](quint64 id, const QList<int>& properties) {
        associations += BigEndian(id, 2) + char(properties.size());
        for (const int p : properties)
            associations += char(p == 1 ? 0x81 : p); // the decoder's configuration is essential
        ++entries;
    };
    if (l.grid) {
        for (int i = 0; i < tileCount; ++i)
            associate(quint64(i + 1), {1, 2});
        associate(gridId, shown);
    } else {
        associate(1, QList<int>{1} + shown);
    }
    const QByteArray iprp = IsoBox(
        "iprp", IsoBox("ipco", ipco) + FullBox("ipma", 0, BigEndian(quint64(entries), 4) + associations));

    const QByteArray ftyp = IsoBox("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const QByteArray hdlr = FullBox("hdlr", 0, QByteArray(4, 0) + "pict" + QByteArray(13, 0));
    const QByteArray pitm = FullBox("pitm", 0, BigEndian(primary, 2));
    const auto meta = [&](quint64 dataAt) {
        QByteArray places;
        quint64 at = dataAt;
        for (const auto& [id, bytes] : data) {
            places += BigEndian(id, 2) + BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(at, 4) +
                      BigEndian(quint64(bytes.size()), 4);
            at += quint64(bytes.size());
        }
        const QByteArray iloc =
            FullBox("iloc", 0, QByteArray("\x44\0", 2) + BigEndian(quint64(data.size()), 2) + places);
        return FullBox("meta", 0, hdlr + pitm + iinf + iref + iprp + iloc);
    };
    QByteArray mdat;
    for (const auto& [id, bytes] : data)
        mdat += bytes;
    const quint64 dataAt = quint64(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(dataAt) + IsoBox("mdat", mdat);
}

// A big-endian TIFF block as a phone's HEIC holds it: orientation 6
// (turned a quarter clockwise), the date, and the sensor's size.
QByteArray SidewaysExif(QSize sensor) {
    // IFD0 at 8: Orientation, the Exif IFD's offset; the Exif IFD after it.
    const quint64 exifAt = 8 + 2 + 2 * 12 + 4;
    const quint64 dateAt = exifAt + 2 + 3 * 12 + 4;
    QByteArray t = "MM" + BigEndian(42, 2) + BigEndian(8, 4);
    t += BigEndian(2, 2) + BigEndian(0x0112, 2) + BigEndian(3, 2) + BigEndian(1, 4) + BigEndian(6, 2) +
         BigEndian(0, 2) + BigEndian(0x8769, 2) + BigEndian(4, 2) + BigEndian(1, 4) + BigEndian(exifAt, 4) +
         BigEndian(0, 4);
    t += BigEndian(3, 2) + BigEndian(0x9003, 2) + BigEndian(2, 2) + BigEndian(20, 4) + BigEndian(dateAt, 4) +
         BigEndian(0xA002, 2) + BigEndian(4, 2) + BigEndian(1, 4) + BigEndian(quint64(sensor.width()), 4) +
         BigEndian(0xA003, 2) + BigEndian(4, 2) + BigEndian(1, 4) + BigEndian(quint64(sensor.height()), 4) +
         BigEndian(0, 4);
    return t + QByteArray("2024:06:01 10:20:30", 20);
}

// The picture of a Motion Photo's JPEG part.
QByteArray PrimaryOf(const QString& motionPhoto) {
    const QByteArray bytes = ReadAll(motionPhoto);
    const std::optional<MotionPhoto> photo =
        FindMotionPhoto(MemoryBytes(converter::Bytes(bytes.begin(), bytes.end())));
    return photo ? bytes.left(qsizetype(photo->movie.begin)) : QByteArray();
}

// How far apart two pictures of one size are: the lowest PSNR (over R, G
// and B, in dB) of their blocks of a side of `block` pixels, so that one
// tile out of its place shows however small it is.
double WorstBlockPsnr(const QImage& a, const QImage& b, int block) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double worst = 1000;
    for (int top = 0; top < x.height(); top += block)
        for (int left = 0; left < x.width(); left += block) {
            double sum = 0;
            qint64 n = 0;
            for (int j = top; j < std::min(top + block, x.height()); ++j) {
                const uchar* p = x.constScanLine(j);
                const uchar* q = y.constScanLine(j);
                for (int i = left * 3; i < std::min(left + block, x.width()) * 3; ++i) {
                    const double d = double(p[i]) - double(q[i]);
                    sum += d * d;
                    ++n;
                }
            }
            const double mse = sum / double(n);
            worst = std::min(worst, mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse));
        }
    return worst;
}

// libheif's own picture of the iPhone's HEIC: Debian's libheif refuses the
// file for metadata that describes its gain map and tone map rather than
// the picture, so those references are renamed in a copy first; nothing
// of the picture changes.
QImage LibheifPicture(const QTemporaryDir& dir) {
    QByteArray heic = ReadAll(Fixture + "IMG_4394.HEIC");
    for (const QByteArray& reference : {QByteArray("cdsc\0\x40", 6), QByteArray("cdsc\0\x43", 6)}) {
        const qsizetype at = heic.indexOf(reference);
        if (at < 0)
            return {};
        heic.replace(at, 4, "zzzz");
    }
    WriteAll(dir.filePath("libheif.heic"), heic);
    int code = -1;
    const QString said =
        RunTool("heif-convert", {dir.filePath("libheif.heic"), dir.filePath("libheif.png")}, &code);
    if (code != 0)
        qWarning("heif-convert: %s", qPrintable(said));
    return QImage(dir.filePath("libheif.png"));
}

} // namespace

class TestHeifStill : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip;
    CodedTiles chartTiles;
    CodedTiles wholeChart;

private slots:
    void initTestCase() {
        clip = dir.filePath("clip.mov");
        QVERIFY(MakeTimedClip(clip, 2, {96, 64}, 30));
        const QImage chart = Chart();
        QList<QImage> tiles;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                tiles.append(chart.copy(column * 64, row * 64, 64, 64));
        chartTiles = Code(tiles, dir);
        QCOMPARE(chartTiles.tiles.size(), 4);
        wholeChart = Code({chart}, dir);
        QCOMPARE(wholeChart.tiles.size(), 1);
    }

    // Each tile in its place, cut, turned and mirrored as the file says, in
    // that order: the JPEG shows the chart as a viewer of the HEIC shows it,
    // upright, its Exif saying so.
    void picturesAreLaidOutAsTheFileSays_data() {
        QTest::addColumn<int>("grid"); // 0: one picture of the whole chart
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<int>("turns");
        QTest::addColumn<int>("mirror");
        QTest::newRow("one picture") << 0 << QRect() << 0 << -1;
        QTest::newRow("grid cut to its size") << 1 << QRect() << 0 << -1;
        QTest::newRow("turned a quarter anticlockwise") << 1 << QRect() << 1 << -1;
        QTest::newRow("turned three quarters") << 1 << QRect() << 3 << -1;
        QTest::newRow("mirrored left to right") << 1 << QRect() << 0 << 0;
        QTest::newRow("turned, then mirrored top to bottom") << 1 << QRect() << 1 << 1;
        QTest::newRow("turned, then mirrored left to right") << 1 << QRect() << 3 << 0;
        QTest::newRow("a clean aperture, turned a half") << 1 << QRect(10, 20, 80, 60) << 2 << -1;
    }
    void picturesAreLaidOutAsTheFileSays() {
        QFETCH(int, grid);
        QFETCH(QRect, crop);
        QFETCH(int, turns);
        QFETCH(int, mirror);
        HeifLayout layout;
        layout.grid = grid != 0;
        if (!layout.grid)
            layout.size = {128, 128};
        layout.crop = crop;
        layout.turns = turns;
        layout.mirror = mirror;
        layout.exif = SidewaysExif(layout.size);
        QTemporaryDir out;
        const QString heic = out.filePath("IMG_0001 it's.HEIC");
        WriteAll(heic, MakeHeif(layout, layout.grid ? chartTiles : wholeChart,
                                layout.grid ? QSize(64, 64) : QSize(128, 128)));
        const QString made = out.filePath("IMG_0001.MP.jpg");
        QString said;
        QVERIFY2(RunConverter({"--motion-photo", heic, clip, made}, &said) == 0, qPrintable(said));

        // What a viewer shows: the chart cut, turned anticlockwise, then mirrored.
        QImage expected = Chart().copy(QRect(QPoint(0, 0), layout.size));
        if (!crop.isNull())
            expected = expected.copy(crop);
        expected = expected.transformed(QTransform().rotate(-90 * turns));
        if (mirror >= 0)
            expected = expected.mirrored(mirror == 0, mirror == 1);
        const QImage picture =
            QImage::fromData(PrimaryOf(made), "JPEG").convertToFormat(QImage::Format_RGB888);
        QCOMPARE(picture.size(), expected.size());
        // Each point well inside a square has the square's colour.
        int compared = 0;
        for (int y = 4; y < expected.height() - 4; y += 4)
            for (int x = 4; x < expected.width() - 4; x += 4) {
                const QColor want = expected.pixelColor(x, y);
                bool inside = true;
                for (int dy = -4; dy <= 4 && inside; dy += 4)
                    for (int dx = -4; dx <= 4 && inside; dx += 4)
                        inside = expected.pixelColor(x + dx, y + dy) == want;
                if (!inside)
                    continue;
                const QColor got = picture.pixelColor(x, y);
                const int off = std::max({qAbs(got.red() - want.red()), qAbs(got.green() - want.green()),
                                          qAbs(got.blue() - want.blue())});
                QVERIFY2(
                    off <= 24,
                    qPrintable(QString("at %1,%2: %3 for %4").arg(x).arg(y).arg(got.name(), want.name())));
                ++compared;
            }
        QVERIFY(compared > 100);
        // Its Exif says it is upright, at its own size.
        const QJsonObject exif = ExifOf(made, {"-n"});
        QCOMPARE(exif.value("IFD0:Orientation").toInt(), 1);
        QCOMPARE(exif.value("ExifIFD:ExifImageWidth").toInt(), expected.width());
        QCOMPARE(exif.value("ExifIFD:ExifImageHeight").toInt(), expected.height());
        QCOMPARE(exif.value("ExifIFD:DateTimeOriginal").toString(), QString("2024:06:01 10:20:30"));
        QCOMPARE(LineAfter(RunTool(Converter(), {"--check-motion-photo", made}), "Motion Photo:").left(4),
                 QString("JPEG"));
    }

    // How the iPhone's HEIC is built, as its reader finds it: a grid of 8x6
    // tiles of 512 pixels cut to 4032x3024 and turned a quarter, its Display
    // P3 profile, and the gain map and tone map its HDR is made of.
    void iphoneHeicIsReadAsItIsBuilt() {
        const HeifPicture picture = ReadHeifPicture(FileBytes((Fixture + "IMG_4394.HEIC").toStdString()));
        QCOMPARE(picture.columns, 8u);
        QCOMPARE(picture.rows, 6u);
        QCOMPARE(picture.tiles.size(), size_t(48));
        QCOMPARE(picture.tileWidth, 512u);
        QCOMPARE(QSize(int(picture.width), int(picture.height)), QSize(4032, 3024));
        QCOMPARE(QSize(int(picture.shownWidth()), int(picture.shownHeight())), QSize(3024, 4032));
        QCOMPARE(picture.anticlockwiseTurns, 3);
        QCOMPARE(picture.mirror, 0);
        QVERIFY(picture.iccProfile.size() > 100);
        QCOMPARE(picture.gainMapItem.value_or(0), 63u);
        QCOMPARE(picture.toneMapItem.value_or(0), 66u);
    }

    // What is no HEIC picture the converter can decode says why, and
    // leaves an earlier file of that name as it was.
    void undecodablePicturesAreRefused_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << "cut"
                                   << "is not a JPEG or HEIC still";
        QTest::newRow("a grid missing a tile") << "tile"
                                               << "names 3";
        QTest::newRow("a tile that is not HEVC") << "damaged"
                                                 << "cannot make a JPEG of the still";
        QTest::newRow("a picture of AV1") << "av01"
                                          << "not HEVC";
    }
    void undecodablePicturesAreRefused() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        CodedTiles coded = chartTiles;
        if (fault == "damaged")
            coded.tiles[2] = BigEndian(60, 4) + QByteArray(60, '\x55');
        QByteArray heic = MakeHeif(HeifLayout(), coded, {64, 64});
        if (fault == "cut")
            heic = heic.left(heic.indexOf("iloc"));
        else if (fault == "tile")
            heic.replace(heic.indexOf("dimg") + 6, 2, BigEndian(3, 2));
        else if (fault == "av01")
            heic.replace(heic.indexOf("grid"), 4, "av01");
        QTemporaryDir out;
        const QString still = out.filePath("bad.heic"), made = out.filePath("earlier.MP.jpg");
        WriteAll(still, heic);
        WriteAll(made, "an earlier file of this name");
        QString said;
        QVERIFY(RunConverter({"--motion-photo", still, clip, made}, &said) != 0);
        QVERIFY2(said.contains(reason), qPrintable(said));
        QCOMPARE(ReadAll(made), QByteArray("an earlier file of this name"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A real iPhone 15 Pro Live Photo (a HEIC of 48 tiles, turned by irot):
    // its Motion Photo's JPEG is the whole photo, upright, as libheif decodes
    // it, dated, zoned, placed and profiled as the photo, without Apple's
    // identifier; and the Motion Photo made a pair again keeps that photo,
    // its date, place and moment.
    void iphoneLivePhotoBothWays() {
        QTemporaryDir out;
        const QImage reference = LibheifPicture(out);
        QVERIFY2(!reference.isNull(), "libheif (heif-convert) could not decode the fixture");
        const QString motion = out.filePath("IMG_4394.MP.jpg");
        QString said;
        QVERIFY2(RunConverter({"--motion-photo", Fixture + "IMG_4394.HEIC", Fixture + "IMG_4394.mov", motion},
                              &said) == 0,
                 qPrintable(said));
        const QByteArray primary = PrimaryOf(motion);
        const QImage photo = QImage::fromData(primary, "JPEG");
        QCOMPARE(photo.size(), QSize(3024, 4032));
        QCOMPARE(reference.size(), photo.size());
        // Every tile's worth of it as libheif's (JPEG's own loss aside).
        const double worst = WorstBlockPsnr(photo, reference, 256);
        QVERIFY2(worst > 32, qPrintable(QString::number(worst)));

        const QJsonObject heic = ExifOf(Fixture + "IMG_4394.HEIC", {"-n"});
        const QJsonObject made = ExifOf(motion, {"-n"});
        for (const char* tag :
             {"ExifIFD:DateTimeOriginal", "ExifIFD:OffsetTimeOriginal", "ExifIFD:SubSecTimeOriginal",
              "Composite:GPSPosition", "IFD0:Make", "IFD0:Model", "ExifIFD:LensModel"}) {
            QVERIFY2(heic.contains(tag), tag);
            QVERIFY2(made.value(tag) == heic.value(tag), tag);
        }
        QCOMPARE(made.value("IFD0:Orientation").toInt(), 1);
        QCOMPARE(made.value("ICC_Profile:ProfileDescription").toString(), QString("Display P3"));
        QCOMPARE(
            QString::fromStdString(ContentIdentifierOf(converter::Bytes(primary.begin(), primary.end()))),
            QString());
        QVERIFY(!made.contains("Apple:ContentIdentifier") && !made.contains("Apple:MediaGroupUUID"));
        int code = -1;
        const QString check = RunTool(Converter(), {"--check-motion-photo", motion}, &code);
        QVERIFY2(code == 0, qPrintable(check));
        QCOMPARE(LineAfter(check, "Key photo at:"), QString("1.233333 s"));
        const QByteArray bytes = ReadAll(motion);
        QVERIFY(!bytes.contains("x264 - core"));
        for (const char* stamp : {"Lavf", "Lavc", "FFMP"})
            QVERIFY2(!NamedPlaces(bytes).contains(stamp), stamp);

        // And back: the photo's pixels as they are, its date, place and moment.
        const QString clipBack = out.filePath("IMG_4394 again.mov"),
                      stillBack = out.filePath("IMG_4394 again.jpg");
        QVERIFY2(RunConverter({"--live-photo-pair", motion, clipBack, stillBack}, &said) == 0,
                 qPrintable(said));
        const QString pairCheck = RunTool(Converter(), {"--check-live-photo", stillBack, clipBack}, &code);
        QVERIFY2(code == 0, qPrintable(pairCheck));
        QVERIFY2(qAbs(LineAfter(pairCheck, "Still-image time:").section(u' ', 0, 0).toDouble() - 1.2333) <
                     0.001,
                 qPrintable(pairCheck));
        QVERIFY(QImage(stillBack) == photo);
        const QJsonObject again = ExifOf(stillBack, {"-n"});
        for (const char* tag : {"ExifIFD:DateTimeOriginal", "ExifIFD:OffsetTimeOriginal",
                                "Composite:GPSPosition", "IFD0:Make", "IFD0:Model"})
            QVERIFY2(again.value(tag) == heic.value(tag),
                     qPrintable(QString(tag) + ": " + again.value(tag).toVariant().toString() + " for " +
                                heic.value(tag).toVariant().toString()));
        const QJsonObject movie = ExifOf(clipBack, {"-n"});
        QCOMPARE(movie.value("Composite:GPSPosition").toString().section(u' ', 0, 0).left(6),
                 heic.value("Composite:GPSPosition").toString().section(u' ', 0, 0).left(6));
    }

    // A HEIF Motion Photo (its movie in an mpvd box after the photo, as
    // Samsung's are): the pair's still is its photo whole, as libheif
    // decodes it, dated, zoned and placed as the photo, its maker and model
    // kept, and the pair passes the check.
    void heifMotionPhotoBecomesAPairOfItsPhoto() {
        QTemporaryDir out;
        const QImage reference = LibheifPicture(out);
        QVERIFY(!reference.isNull());
        const QString mp4 = out.filePath("movie.mp4");
        RunTool("ffmpeg", {"-v", "error", "-nostdin", "-i", Fixture + "IMG_4394.mov", "-map", "0:v:0", "-map",
                           "0:a:0", "-c:v", "copy", "-c:a", "aac", "-map_metadata", "-1", "-f", "mp4", mp4});
        const QString photo = out.filePath("20250806_171422 ünd.heic");
        WriteAll(photo, ReadAll(Fixture + "IMG_4394.HEIC") + IsoBox("mpvd", ReadAll(mp4)));
        const QString clipOut = out.filePath("pair.mov"), still = out.filePath("pair.jpg");
        QString said;
        QVERIFY2(RunConverter({"--live-photo-pair", photo, clipOut, still}, &said) == 0, qPrintable(said));
        int code = -1;
        const QString report = RunTool(Converter(), {"--check-live-photo", still, clipOut}, &code);
        QVERIFY2(code == 0, qPrintable(report));
        const QImage picture(still);
        QCOMPARE(picture.size(), QSize(3024, 4032));
        const double worst = WorstBlockPsnr(picture, reference, 256);
        QVERIFY2(worst > 32, qPrintable(QString::number(worst)));
        const QJsonObject heic = ExifOf(Fixture + "IMG_4394.HEIC", {"-n"});
        const QJsonObject made = ExifOf(still, {"-n"});
        for (const char* tag : {"ExifIFD:DateTimeOriginal", "ExifIFD:OffsetTimeOriginal",
                                "Composite:GPSPosition", "IFD0:Make", "IFD0:Model"})
            QVERIFY2(made.value(tag) == heic.value(tag), tag);
        QCOMPARE(made.value("IFD0:Orientation").toInt(), 1);
        QCOMPARE(made.value("ICC_Profile:ProfileDescription").toString(), QString("Display P3"));
    }
};

QUORVANE_TEST_MAIN(TestHeifStill, QCoreApplication)
#include "tst_heifstill.moc"
