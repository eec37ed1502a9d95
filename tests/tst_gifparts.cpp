// The GIF encoder on its own, without a video: its LZW writer, read back by
// a strict decoder of our own; its nearest colour search, held against a
// search of every colour; and the GIFs it makes of frames made here, as a
// viewer shows them.
#include "TestSupport.h"
#include "common/Threads.h"
#include "gif/GifEncoder.h"
#include "gif/GifStages.h"
#include "gif/Lzw.h"
#include "gif/NearestColour.h"
#include "gif/PpmFrames.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using converter::Bytes;
using converter::Distance;
using converter::LzwWriter;
using converter::NearestColour;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

Bytes Compress(std::vector<uint8_t>& indices, int minCodeSize, bool lossy,
               const std::function<const uint8_t*(size_t, uint8_t)>& alternatives = {},
               const std::function<bool(size_t, uint8_t)>& acceptable = {}) {
    // The writer's tables are large: kept off the stack.
    auto writer = std::make_unique<LzwWriter>();
    Bytes out;
    writer->compress(indices, minCodeSize, lossy, alternatives, acceptable, out);
    return out;
}

std::vector<uint8_t> RandomIndices(size_t count, int colours, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<uint8_t> indices(count);
    for (uint8_t& i : indices)
        i = uint8_t(random.bounded(colours));
    return indices;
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

// A picture of one colour, R, G, B.
std::vector<uint8_t> Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(size_t(width * height * 3));
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

void Paint(std::vector<uint8_t>& rgb, int width, int x, int y, std::array<uint8_t, 3> colour) {
    std::copy(colour.begin(), colour.end(), rgb.begin() + (y * width + x) * 3);
}

// A patch of every pixel of a picture, all of them moved: a first frame's
// over the canvas, which must outlive it.
converter::ChangedPatch FirstPatch(const std::vector<uint8_t>& rgb, const converter::Canvas& canvas) {
    return *converter::FindChange(rgb.data(), canvas, -1);
}

} // namespace

class TestGifParts : public QObject {
    Q_OBJECT

private slots:
    void lzwReadsBackAsWritten_data() {
        QTest::addColumn<std::vector<uint8_t>>("indices");
        QTest::addColumn<int>("minCodeSize");
        QTest::newRow("no pixels") << std::vector<uint8_t>{} << 2;
        QTest::newRow("one pixel") << std::vector<uint8_t>{3} << 2;
        QTest::newRow("one colour, long") << std::vector<uint8_t>(100000, 1) << 2;
        std::vector<uint8_t> ramp;
        for (int k = 0; k < 40000; ++k)
            ramp.push_back(uint8_t(k % 256));
        QTest::newRow("ramp of 256 colours") << ramp << 8;
        // Noise fills the table (4095 codes) many times over: each time it
        // is cleared and the code width starts again.
        QTest::newRow("two-colour noise") << RandomIndices(200000, 2, 1) << 2;
        QTest::newRow("sixteen-colour noise") << RandomIndices(100000, 16, 2) << 4;
        QTest::newRow("256-colour noise") << RandomIndices(60000, 256, 3) << 8;
    }
    void lzwReadsBackAsWritten() {
        QFETCH(std::vector<uint8_t>, indices);
        QFETCH(int, minCodeSize);
        std::vector<uint8_t> written = indices;
        const Bytes data = Compress(written, minCodeSize, false);
        QCOMPARE(written, indices);
        QCOMPARE(data.front(), uint8_t(minCodeSize));
        QCOMPARE(DecodeLzw(data), indices);
    }

    void lzwEndsWhereAStrictDecoderLooks_data() {
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("minCodeSize");
        QTest::newRow("4 colours") << 4 << 2;
        QTest::newRow("16 colours") << 16 << 4;
        QTest::newRow("256 colours") << 256 << 8;
    }
    void lzwEndsWhereAStrictDecoderLooks() {
        // Every length up to past the first full table: somewhere the table
        // reaches a power of two exactly at the last code, and the end must
        // still be read at the width the decoder then has.
        QFETCH(int, colours);
        QFETCH(int, minCodeSize);
        const std::vector<uint8_t> noise = RandomIndices(6000, colours, quint32(colours));
        for (size_t length = 1; length <= noise.size(); ++length) {
            std::vector<uint8_t> indices(noise.begin(), noise.begin() + long(length));
            const Bytes data = Compress(indices, minCodeSize, false);
            const std::vector<uint8_t> decoded = DecodeLzw(data);
            QVERIFY2(decoded == indices, qPrintable(QStringLiteral("%1 pixels").arg(length)));
        }
    }

    void lossyLzwTellsWhatTheViewerSees() {
        // Each pixel may be shown in its neighbour colour (b ^ 1).
        const std::vector<uint8_t> indices = RandomIndices(50000, 16, 4);
        uint8_t alternatives[16][2];
        for (int b = 0; b < 16; ++b) {
            alternatives[b][0] = 1;
            alternatives[b][1] = uint8_t(b ^ 1);
        }
        std::vector<uint8_t> shown = indices;
        const Bytes lossy = Compress(
            shown, 4, true, [&](size_t, uint8_t b) { return alternatives[b]; },
            [](size_t i, uint8_t) { return i % 3 != 0; });
        std::vector<uint8_t> exact = indices;
        const Bytes lossless = Compress(exact, 4, false);
        // The indices now say what a viewer decodes, and each change is an
        // allowed one at an allowed pixel.
        QCOMPARE(DecodeLzw(lossy), shown);
        for (size_t i = 0; i < indices.size(); ++i) {
            if (shown[i] != indices[i]) {
                QCOMPARE(shown[i], uint8_t(indices[i] ^ 1));
                QVERIFY(i % 3 != 0);
            }
        }
        QVERIFY(shown != indices);
        QVERIFY2(
            lossy.size() < lossless.size(),
            qPrintable(QStringLiteral("%1 bytes lossy, %2 lossless").arg(lossy.size()).arg(lossless.size())));
    }

    void findsTheNearestColour_data() {
        QTest::addColumn<std::vector<uint8_t>>("palette");
        QTest::addColumn<int>("transparent");
        std::vector<uint8_t> greys;
        for (int k = 0; k < 16; ++k)
            greys.insert(greys.end(), {uint8_t(k * 17), uint8_t(k * 17), uint8_t(k * 17)});
        QTest::newRow("sixteen greys") << greys << -1;
        QTest::newRow("two colours") << std::vector<uint8_t>{0, 0, 0, 255, 255, 255} << -1;
        QRandomGenerator random(5);
        std::vector<uint8_t> many(256 * 3);
        for (uint8_t& v : many)
            v = uint8_t(random.bounded(256));
        QTest::newRow("256 colours") << many << -1;
        // The transparent entry is never a pixel's colour, however near.
        QTest::newRow("256 colours, one transparent") << many << 17;
        std::vector<uint8_t> close = {100, 100, 100, 101, 100, 100, 100, 101, 100, 100, 100, 101};
        QTest::newRow("colours a step apart") << close << 0;
    }
    void findsTheNearestColour() {
        QFETCH(std::vector<uint8_t>, palette);
        QFETCH(int, transparent);
        NearestColour nearest;
        nearest.build(palette, transparent, std::vector<uint8_t>(32 * 32 * 32, 1));
        QRandomGenerator random(6);
        for (int n = 0; n < 20000; ++n) {
            const uint8_t c[3] = {uint8_t(random.bounded(256)), uint8_t(random.bounded(256)),
                                  uint8_t(random.bounded(256))};
            int best = INT_MAX;
            for (size_t e = 0; e < palette.size() / 3; ++e) {
                if (int(e) != transparent)
                    best = std::min(best, Distance(c[0], c[1], c[2], palette[3 * e], palette[3 * e + 1],
                                                   palette[3 * e + 2]));
            }
            const uint8_t found = nearest.find(c);
            QVERIFY(int(found) != transparent);
            const uint8_t* p = &palette[size_t(found) * 3];
            QCOMPARE(Distance(c[0], c[1], c[2], p[0], p[1], p[2]), best);
        }
    }

    // ---- the encoder's stages, each on its own

    // What moved away from the canvas, and nothing else, within the
    // smallest rectangle that holds it.
    void findsTheChange_data() {
        QTest::addColumn<QList<QPoint>>("moved");  // pixels changed by far more than the threshold
        QTest::addColumn<QList<QPoint>>("nudged"); // pixels changed by less than it
        QTest::addColumn<QRect>("rect");
        QTest::newRow("nothing") << QList<QPoint>{} << QList<QPoint>{{3, 3}} << QRect();
        QTest::newRow("one pixel") << QList<QPoint>{{5, 2}} << QList<QPoint>{} << QRect(5, 2, 1, 1);
        QTest::newRow("two pixels apart, a nudged one between")
            << QList<QPoint>{{1, 1}, {6, 4}} << QList<QPoint>{{3, 2}} << QRect(1, 1, 6, 4);
    }
    void findsTheChange() {
        QFETCH(QList<QPoint>, moved);
        QFETCH(QList<QPoint>, nudged);
        QFETCH(QRect, rect);
        const int width = 8, height = 6;
        converter::Canvas canvas(width, height);
        // The canvas shows grey: a first frame draws it whole.
        std::vector<uint8_t> grey = Flat(width, height, 100, 100, 100);
        converter::IndexedPatch first =
            converter::PaletteChooser(converter::GifSettings{}).index(FirstPatch(grey, canvas));
        canvas.draw(first);
        std::vector<uint8_t> frame(canvas.pixels(), canvas.pixels() + width * height * 3);
        const std::vector<uint8_t> shown = frame;
        for (const QPoint& p : moved)
            Paint(frame, width, p.x(), p.y(), {200, 30, 30});
        for (const QPoint& p : nudged) {
            const uint8_t* c = &shown[size_t((p.y() * width + p.x()) * 3)];
            Paint(frame, width, p.x(), p.y(), {uint8_t(c[0] + 3), c[1], uint8_t(c[2] - 2)});
        }
        const std::optional<converter::ChangedPatch> change = converter::FindChange(frame.data(), canvas, 6);
        QCOMPARE(change.has_value(), !rect.isNull());
        if (!change)
            return;
        const converter::Rect& r = change->rect;
        QCOMPARE(QRect(r.left, r.top, r.width, r.height), rect);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const QPoint at(r.left + x, r.top + y);
                QCOMPARE(change->moved(x, y), moved.contains(at));
                QCOMPARE(change->pixels.at(x, y)[0], frame[size_t((at.y() * width + at.x()) * 3)]);
                QCOMPARE(change->shown.at(x, y)[0], shown[size_t((at.y() * width + at.x()) * 3)]);
            }
        }
        QCOMPARE(change->anyKept, r.width * r.height > int(moved.size()));
    }

    // A palette of the patch's own, its flat colours exact; the next patch
    // of those colours takes the same palette; and a moved pixel that the
    // palette cannot bring nearer than what is shown stays as shown.
    void choosesAndKeepsPalettes() {
        const int width = 12, height = 4;
        const std::array<std::array<uint8_t, 3>, 3> bars = {{{201, 77, 13}, {23, 131, 97}, {122, 58, 181}}};
        std::vector<uint8_t> frame(size_t(width * height * 3));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Paint(frame, width, x, y, bars[size_t(x / 4)]);
        converter::PaletteChooser palettes{converter::GifSettings{}};
        converter::Canvas canvas(width, height);
        converter::IndexedPatch first = palettes.index(FirstPatch(frame, canvas));
        QCOMPARE(first.palette.transparent, -1); // every pixel of a first frame is drawn
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = &first.palette.colours[size_t(first.indices[size_t(x)]) * 3];
            QCOMPARE((std::array<uint8_t, 3>{c[0], c[1], c[2]}), bars[size_t(x / 4)]);
        }
        canvas.draw(first);

        // One pixel of the first bar in the third bar's colour: the palette
        // before fits it exactly, and serves again.
        std::vector<uint8_t> next = frame;
        Paint(next, width, 0, 0, bars[2]);
        std::optional<converter::ChangedPatch> change = converter::FindChange(next.data(), canvas, 6);
        QVERIFY(change);
        const converter::IndexedPatch second = palettes.index(std::move(*change));
        QCOMPARE(second.palette.colours, first.palette.colours);
        QCOMPARE(second.palette.transparent, -1);
        QCOMPARE(second.indices, std::vector<uint8_t>{first.indices[size_t(width - 1)]});
        canvas.draw(second);

        // The middle bar a little lighter, beside a pixel left as it was: a
        // palette of its own, with a transparent entry, and each pixel drawn
        // only where its colour comes nearer than what is shown.
        Paint(next, width, 3, 1, {60, 60, 60});
        for (int y = 0; y < height; ++y)
            for (int x = 4; x < 8; ++x)
                Paint(next, width, x, y, {30, 138, 104});
        change = converter::FindChange(next.data(), canvas, 6);
        QVERIFY(change && change->anyKept);
        const converter::IndexedPatch third = palettes.index(std::move(*change));
        QVERIFY(third.palette.transparent >= 0);
        QCOMPARE(third.rect.left, 3);
        for (int y = 0; y < third.rect.height; ++y) {
            for (int x = 0; x < third.rect.width; ++x) {
                const int sx = third.rect.left + x;
                const uint8_t entry = third.indices[size_t(y * third.rect.width + x)];
                if (sx < 4) {
                    // Left as it was, but the one grey pixel.
                    QCOMPARE(int(entry) == third.palette.transparent, !(sx == 3 && y == 1));
                    continue;
                }
                const uint8_t* c = &third.palette.colours[size_t(entry) * 3];
                const int drawn = converter::Distance(30, 138, 104, c[0], c[1], c[2]);
                const int kept = converter::Distance(30, 138, 104, 23, 131, 97);
                QVERIFY2(int(entry) == third.palette.transparent || drawn < kept,
                         qPrintable(QStringLiteral("(%1, %2) drawn %3 from its colour, %4 as shown")
                                        .arg(sx)
                                        .arg(y)
                                        .arg(drawn)
                                        .arg(kept)));
            }
        }
    }

    // The GIF blocks of an image: its graphic control, its descriptor and
    // local palette, and LZW data that a strict decoder reads back as its
    // indices; the canvas takes all but the transparent pixels.
    void writesAnImageAndDrawsIt_data() {
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("transparent");
        QTest::newRow("two colours, none transparent") << 2 << -1;
        QTest::newRow("five colours, the last transparent") << 5 << 4;
        QTest::newRow("256 colours") << 256 << 0;
    }
    void writesAnImageAndDrawsIt() {
        QFETCH(int, colours);
        QFETCH(int, transparent);
        converter::IndexedPatch image;
        image.rect = {3, 2, 7, 5};
        const size_t pixels = 7 * 5;
        QRandomGenerator random{quint32(colours)};
        for (int c = 0; c < colours; ++c) {
            image.palette.colours.push_back(uint8_t(c));
            image.palette.colours.push_back(uint8_t(255 - c));
            image.palette.colours.push_back(uint8_t(random.bounded(256)));
        }
        image.palette.transparent = transparent;
        image.indices = RandomIndices(pixels, colours, 9);
        const std::vector<uint8_t> frame(pixels * 3, 255);
        const std::vector<uint8_t> under(pixels * 3, 0);
        image.pixels = {frame.data(), 7 * 3};
        image.shown = {under.data(), 7 * 3};
        const std::vector<uint8_t> indices = image.indices;
        converter::LzwWriter lzw;
        const Bytes bytes = converter::ImageBlocks(image, 0, lzw);
        QCOMPARE(image.indices, indices); // lossless: each pixel as it was
        // Graphic control: leave in place, the transparent flag and entry.
        QCOMPARE(Bytes(bytes.begin(), bytes.begin() + 4),
                 (Bytes{0x21, 0xF9, 0x04, uint8_t(4 | (transparent >= 0))}));
        QCOMPARE(int(bytes[6]), qMax(transparent, 0));
        // The descriptor: the rectangle, a local palette of a power of two.
        QCOMPARE(bytes[8], uint8_t(0x2C));
        const auto le16 = [&](size_t at) { return int(bytes[at]) | int(bytes[at + 1]) << 8; };
        QCOMPARE(QRect(le16(9), le16(11), le16(13), le16(15)), QRect(3, 2, 7, 5));
        const int bits = (bytes[17] & 7) + 1;
        QVERIFY((1 << bits) >= colours && (1 << (bits - 1)) < qMax(colours, 2));
        const size_t data = 18 + size_t(3 << bits);
        QCOMPARE(Bytes(bytes.begin() + 18, bytes.begin() + 18 + long(colours) * 3), image.palette.colours);
        QCOMPARE(DecodeLzw(std::vector<uint8_t>(bytes.begin() + long(data), bytes.end())), indices);

        converter::Canvas canvas(12, 8);
        canvas.draw(image);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                const uint8_t* shown = canvas.pixels() + (y * 12 + x) * 3;
                const bool inside = x >= 3 && x < 10 && y >= 2 && y < 7;
                const int entry = inside ? indices[size_t((y - 2) * 7 + x - 3)] : -1;
                const bool drawn = inside && entry != transparent;
                const Bytes expected = drawn ? Bytes(image.palette.colours.begin() + entry * 3,
                                                     image.palette.colours.begin() + entry * 3 + 3)
                                             : Bytes{0, 0, 0};
                QCOMPARE(Bytes(shown, shown + 3), expected);
            }
        }
    }

    void keepsItsListsForTheSamePalette() {
        // A palette kept from the frame before fills only the cells new to
        // it, and answers for the old ones as before.
        QRandomGenerator random(7);
        std::vector<uint8_t> palette(64 * 3);
        for (uint8_t& v : palette)
            v = uint8_t(random.bounded(256));
        std::vector<uint8_t> firstCells(32 * 32 * 32, 0), laterCells(32 * 32 * 32, 0);
        const uint8_t dark[3] = {10, 20, 30}, light[3] = {240, 230, 220};
        firstCells[size_t(NearestColour::cellOf(dark))] = 1;
        laterCells[size_t(NearestColour::cellOf(light))] = 1;
        NearestColour fresh, kept;
        fresh.build(palette, -1, std::vector<uint8_t>(32 * 32 * 32, 1));
        kept.build(palette, -1, firstCells);
        kept.build(palette, -1, laterCells);
        QCOMPARE(kept.find(dark), fresh.find(dark));
        QCOMPARE(kept.find(light), fresh.find(light));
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

    // What ffmpeg hands the GIF encoder is checked as it comes.
    // A stop is heeded between frames, though the frames keep coming.
    void stopEndsTheGifWhileFramesStillCome() {
        ::signal(SIGPIPE, SIG_IGN);
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        std::atomic<bool> done = false;
        std::thread feeder([&] {
            for (char grey = 0; !done; ++grey) {
                const QByteArray frame = PpmFrame(64, 48, grey);
                if (::write(pipeFds[1], frame.constData(), size_t(frame.size())) != frame.size())
                    break;
            }
            ::close(pipeFds[1]);
        });
        QTemporaryDir out;
        const int gif =
            ::open(QFile::encodeName(out.filePath("x.gif")).constData(), O_WRONLY | O_CREAT, 0644);
        converter::GifSettings settings;
        int asked = 0;
        settings.stopped = [&] { return ++asked > 5; };
        const std::string error = converter::EncodeGifFromPpm(pipeFds[0], gif, settings);
        done = true;
        ::close(pipeFds[0]);
        feeder.join();
        ::close(gif);
        QCOMPARE(QString::fromStdString(error), QString::fromStdString(converter::GifStopped));
    }

    // The queue between the frames' reader and the encoder (and between the
    // decoders and the picture writers): a maker never holds more than the
    // room ahead, and a stop from either side frees the other.
    void workQueueHoldsItsRoomAndStops_data() {
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("stoppedBy");
        QTest::newRow("room 2, the taker stops") << 2 << "taker";
        QTest::newRow("room 5, the maker fails") << 5 << "maker";
        // Nothing held ahead: an item is made only when a taker waits.
        QTest::newRow("room 0, to the end") << 0 << "";
    }
    void workQueueHoldsItsRoomAndStops() {
        QFETCH(int, room);
        QFETCH(QString, stoppedBy);
        converter::WorkQueue<int> queue{size_t(room)};
        std::atomic<int> made = 0, done = 0;
        bool lastPushed = true;
        std::thread maker([&] {
            for (int k = 0; k < 40; ++k) {
                if (stoppedBy == "maker" && k == 7) {
                    queue.stop("out of memory");
                    return;
                }
                if (!queue.awaitRoom() || !(lastPushed = queue.push(int(k))))
                    return;
                ++made;
            }
            queue.close();
        });
        int taken = 0;
        int overHeld = 0;
        while (const std::optional<int> item = queue.take()) {
            if (*item != taken)
                break;
            // Those made and not yet done: the one in hand and those ahead.
            if (made - done > std::max(room, 1))
                ++overHeld;
            ++taken;
            ++done;
            queue.done();
            if (stoppedBy == "taker" && taken == 3)
                queue.stop("enough");
        }
        maker.join();
        QCOMPARE(overHeld, 0);
        if (stoppedBy == "taker") {
            QCOMPARE(taken, 3);
            QCOMPARE(queue.reason(), std::string("enough"));
            QVERIFY(!lastPushed || made < 40);
        } else if (stoppedBy == "maker") {
            QVERIFY(taken <= 7);
            QCOMPARE(queue.reason(), std::string("out of memory"));
        } else {
            QCOMPARE(taken, 40);
            QCOMPARE(queue.reason(), std::string());
        }
    }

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
};

QTEST_GUILESS_MAIN(TestGifParts)
#include "tst_gifparts.moc"
