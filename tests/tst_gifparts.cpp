// The GIF encoder's parts on their own: its LZW writer, read back by a
// strict decoder of our own, and its nearest colour search, held against a
// search of every colour.
#include "TestSupport.h"
#include "gif/Lzw.h"
#include "gif/NearestColour.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>

#include <climits>
#include <functional>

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
};

QTEST_GUILESS_MAIN(TestGifParts)
#include "tst_gifparts.moc"
