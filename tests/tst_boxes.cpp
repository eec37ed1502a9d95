// The checked box reader and the QuickTime headers read through it, on
// made-up bytes and on Apple's own Live Photo movie. Pure: nothing runs.
#include "TestSupport.h"
#include "common/BoxReader.h"
#include "movies/IsoBmff.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>

using namespace converter;

Q_DECLARE_METATYPE(converter::Bytes)

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes U32(uint32_t v) {
    Bytes b;
    PutU32(b, v);
    return b;
}

Bytes U64(uint64_t v) {
    Bytes b;
    PutU64(b, v);
    return b;
}

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

Bytes BoxOf(const char* type, const Bytes& contents) {
    return Concat({U32(uint32_t(8 + contents.size())), Text(type), contents});
}

// A movie header: version 0 or 1, with its dates, scale, length and next id.
Bytes MovieHeaderBytes(int version, uint64_t created, uint32_t timescale, uint64_t duration, uint32_t next) {
    const auto wide = [&](uint64_t v) { return version == 1 ? U64(v) : U32(uint32_t(v)); };
    return Concat({U32(uint32_t(version) << 24), wide(created), wide(created + 1), U32(timescale),
                   wide(duration), Bytes(4 + 2 + 10 + 36 + 24, 0), U32(next)});
}

} // namespace

class TestBoxes : public QObject {
    Q_OBJECT

private slots:
    // Every read stops at the end of what it may read.
    void readsStopAtTheEnd_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("reads"); // widths, one digit each
        QTest::addColumn<bool>("fits");
        QTest::newRow("exactly") << Bytes(7, 1) << "412" << true;
        QTest::newRow("one byte short") << Bytes(6, 1) << "412" << false;
        QTest::newRow("nothing to read") << Bytes() << "1" << false;
        QTest::newRow("eight bytes") << Bytes(8, 0xFF) << "8" << true;
        QTest::newRow("wider than eight") << Bytes(16, 0) << "9" << false;
    }
    void readsStopAtTheEnd() {
        QFETCH(Bytes, bytes);
        QFETCH(QString, reads);
        QFETCH(bool, fits);
        BoxReader r(bytes, "the test's bytes");
        bool threw = false;
        try {
            for (const QChar c : reads)
                r.read(size_t(c.digitValue()));
        } catch (const FormatError& e) {
            threw = true;
            QVERIFY2(QString(e.what()).startsWith("the test's bytes "), e.what());
        }
        QCOMPARE(threw, !fits);
    }

    // A run of boxes: each box's contents where they lie, a size of 0 to the
    // end, a 64-bit size; a box that claims more than there is, or a header
    // cut short, is refused.
    void readsARunOfBoxes_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QStringList>("boxes"); // type:begin-end
        const Bytes free4 = BoxOf("free", Bytes(4, 0));
        QTest::newRow("two boxes") << Concat({free4, BoxOf("mdat", Text("ab"))})
                                   << QStringList{"free:8-12", "mdat:20-22"};
        QTest::newRow("to the end") << Concat({free4, U32(0), Text("mdat"), Text("abc")})
                                    << QStringList{"free:8-12", "mdat:20-23"};
        QTest::newRow("a 64-bit size")
            << Concat({U32(1), Text("mdat"), U64(18), Text("xy")}) << QStringList{"mdat:16-18"};
        QTest::newRow("a size past the end") << Concat({U32(200), Text("mdat"), Text("xy")}) << QStringList();
        QTest::newRow("a size below its header") << Concat({U32(4), Text("mdat")}) << QStringList();
        QTest::newRow("a 64-bit size below its header")
            << Concat({U32(1), Text("mdat"), U64(15), Text("x")}) << QStringList();
        QTest::newRow("a header cut short") << Concat({free4, U32(9), Text("md")}) << QStringList();
    }
    void readsARunOfBoxes() {
        QFETCH(Bytes, bytes);
        QFETCH(QStringList, boxes);
        QStringList found;
        try {
            for (const BoxSpan& box : BoxReader(bytes, "a run").boxes())
                found << QStringLiteral("%1:%2-%3")
                             .arg(QString::fromStdString(box.type))
                             .arg(box.begin)
                             .arg(box.end);
        } catch (const FormatError&) {
            found.clear();
        }
        QCOMPARE(found, boxes);
    }

    void readsMovieHeadersOfBothVersions_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 0") << 0;
        QTest::newRow("version 1") << 1;
    }
    void readsMovieHeadersOfBothVersions() {
        QFETCH(int, version);
        Box mvhd = Leaf("mvhd", MovieHeaderBytes(version, 3600000000u, 600, 741, 7));
        MovieHeader h = ReadMovieHeader(mvhd);
        QCOMPARE(int(h.version), version);
        QCOMPARE(h.created, uint64_t(3600000000u));
        QCOMPARE(h.modified, uint64_t(3600000001u));
        QCOMPARE(h.timescale, 600u);
        QCOMPARE(h.duration, uint64_t(741));
        QCOMPARE(h.nextTrackId, 7u);
        WriteNextTrackId(mvhd, 8);
        QCOMPARE(ReadMovieHeader(mvhd).nextTrackId, 8u);
        QCOMPARE(mvhd.data.size(), size_t(version == 1 ? 112 : 100));
        // One byte short of its next track id.
        mvhd.data.pop_back();
        QVERIFY_THROWS_EXCEPTION(FormatError, ReadMovieHeader(mvhd));
    }

    // An edit list of either version, its empty edit a media time of -1.
    void readsEditLists() {
        const Box v0 = Leaf("elst", Concat({U32(0), U32(2), U32(120), U32(0xFFFFFFFF), U32(0x10000), U32(20),
                                            U32(0), U32(0x10000)}));
        std::vector<Edit> edits = ReadEditList(v0);
        QCOMPARE(edits.size(), size_t(2));
        QCOMPARE(edits[0].duration, uint64_t(120));
        QCOMPARE(edits[0].mediaTime, int64_t(-1));
        QCOMPARE(edits[1].mediaTime, int64_t(0));
        const Box v1 = Leaf("elst", Concat({U32(1 << 24), U32(1), U64(90), U64(~uint64_t(0)), U32(0x10000)}));
        edits = ReadEditList(v1);
        QCOMPARE(edits.size(), size_t(1));
        QCOMPARE(edits[0].duration, uint64_t(90));
        QCOMPARE(edits[0].mediaTime, int64_t(-1));
        // Two entries counted, one there.
        const Box short0 = Leaf("elst", Concat({U32(0), U32(2), U32(120), U32(0), U32(0x10000)}));
        QVERIFY_THROWS_EXCEPTION(FormatError, ReadEditList(short0));
    }

    // The keys of a metadata box: those of "mdta" by their index, and those
    // before an entry that claims more than there is.
    void readsKeyNames() {
        const Bytes keys = Concat({U32(0), U32(4), U32(8 + 3), Text("mdtaone"), U32(8 + 3), Text("udtatwo"),
                                   U32(8 + 5), Text("mdtathree"), U32(200), Text("mdtafour")});
        const std::map<uint32_t, std::string> names = ReadKeyNames(Leaf("keys", keys));
        QCOMPARE(names.size(), size_t(2));
        QCOMPARE(QString::fromStdString(names.at(1)), QString("one"));
        QCOMPARE(QString::fromStdString(names.at(3)), QString("three"));
        QVERIFY(ReadKeyNames(Leaf("keys", Bytes(5, 0))).empty());
    }

    // Apple's own Live Photo movie: its header, and its still-image-time
    // track, whose one sample sits where its chunk offset says, shown from
    // the end of its empty edit.
    void readsApplesMovie() {
        const Movie movie = ReadMovie(QUORVANE_TEST_DATA "iphone-live-photo/train.mov");
        const MovieHeader h = ReadMovieHeader(*movie.moov.find("mvhd"));
        QCOMPARE(h.timescale, 600u);
        QCOMPARE(h.duration, uint64_t(740));
        int stillTracks = 0;
        for (const Box& trak : movie.moov.children) {
            if (trak.type != "trak")
                continue;
            const TrackHeader t = ReadTrackHeader(*trak.find("tkhd"));
            QVERIFY(t.trackId > 0 && t.trackId < h.nextTrackId);
            QCOMPARE(TrackId(trak), t.trackId);
            const Box* stbl = trak.path("mdia/minf/stbl");
            QVERIFY(stbl);
            if (HandlerType(trak) == "meta" && FirstSampleSize(*stbl) == 9) {
                ++stillTracks;
                QVERIFY(FirstChunkOffset(*stbl) > 0);
                const std::vector<Edit> edits = ReadEditList(*trak.path("edts/elst"));
                QVERIFY(!edits.empty());
                QCOMPARE(edits.front().mediaTime, int64_t(-1));
                QVERIFY(edits.front().duration > 0 && edits.front().duration < h.duration);
            }
        }
        QCOMPARE(stillTracks, 1);
        const std::map<uint32_t, std::string> names = ReadKeyNames(*movie.moov.path("meta/keys"));
        bool identifier = false;
        for (const auto& [index, name] : names)
            identifier = identifier || name == "com.apple.quicktime.content.identifier";
        QVERIFY(identifier);
    }
};

QUORVANE_TEST_MAIN(TestBoxes, QCoreApplication)
#include "tst_boxes.moc"
