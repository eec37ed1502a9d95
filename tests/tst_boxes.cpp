// The checked box reader and the QuickTime headers read through it, on
// made-up bytes and on Apple's own Live Photo movie. Pure: nothing runs.
#include "TestSupport.h"
#include "common/BoxReader.h"
#include "movies/IsoBmff.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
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
    // cut short, ends the run. The one walk says how it ended, and the
    // readers built on it (a box's children in memory, a movie's top level
    // in its file) take the same boxes or refuse the same runs.
    void readsARunOfBoxes_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<int>("runEnd");        // where the run stops, -1 at the end of the bytes
        QTest::addColumn<QStringList>("boxes"); // type:begin-end, as far as they are whole
        QTest::addColumn<int>("end");           // BoxesEnd
        const Bytes free4 = BoxOf("free", Bytes(4, 0));
        const int whole = int(BoxesEnd::Whole);
        QTest::newRow("two boxes") << Concat({free4, BoxOf("mdat", Text("ab"))}) << -1
                                   << QStringList{"free:8-12", "mdat:20-22"} << whole;
        QTest::newRow("to the end") << Concat({free4, U32(0), Text("mdat"), Text("abc")}) << -1
                                    << QStringList{"free:8-12", "mdat:20-23"} << whole;
        QTest::newRow("to the end of its run, not of the bytes")
            << Concat({free4, U32(0), Text("mdat"), Text("abc")}) << 21
            << QStringList{"free:8-12", "mdat:20-21"} << whole;
        QTest::newRow("a 64-bit size") << Concat({U32(1), Text("mdat"), U64(18), Text("xy")}) << -1
                                       << QStringList{"mdat:16-18"} << whole;
        QTest::newRow("a size past the end") << Concat({free4, U32(200), Text("mdat"), Text("xy")}) << -1
                                             << QStringList{"free:8-12"} << int(BoxesEnd::RunsPast);
        QTest::newRow("a box past the end of its run") << Concat({free4, BoxOf("mdat", Text("ab"))}) << 21
                                                       << QStringList{"free:8-12"} << int(BoxesEnd::RunsPast);
        QTest::newRow("a size below its header")
            << Concat({U32(4), Text("mdat")}) << -1 << QStringList() << int(BoxesEnd::BadSize);
        QTest::newRow("a 64-bit size below its header") << Concat({U32(1), Text("mdat"), U64(15), Text("x")})
                                                        << -1 << QStringList() << int(BoxesEnd::BadSize);
        QTest::newRow("a 64-bit size cut short") << Concat({free4, U32(1), Text("mdat"), U32(0)}) << -1
                                                 << QStringList{"free:8-12"} << int(BoxesEnd::HeaderCut);
        QTest::newRow("a header cut short") << Concat({free4, U32(9), Text("md")}) << -1
                                            << QStringList{"free:8-12"} << int(BoxesEnd::Trailing);
    }
    void readsARunOfBoxes() {
        QFETCH(Bytes, bytes);
        QFETCH(int, runEnd);
        QFETCH(QStringList, boxes);
        QFETCH(int, end);
        const size_t size = runEnd < 0 ? bytes.size() : size_t(runEnd);
        const auto text = [](const std::string& type, uint64_t begin, uint64_t boxEnd) {
            return QStringLiteral("%1:%2-%3").arg(QString::fromStdString(type)).arg(begin).arg(boxEnd);
        };

        const BoxWalk walk = WalkBoxes(MemoryBytes(bytes), 0, size);
        QStringList walked;
        for (const BoxAt& box : walk.list)
            walked << text(box.type, box.contents(), box.end());
        QCOMPARE(walked, boxes);
        QCOMPARE(int(walk.end), end);

        const QStringList taken = end == int(BoxesEnd::Whole) ? boxes : QStringList();
        QStringList inMemory;
        try {
            for (const BoxSpan& box : BoxReader(bytes.data(), size, "a run").boxes())
                inMemory << text(box.type, box.begin, box.end);
        } catch (const FormatError& e) {
            QVERIFY2(QString(e.what()).contains("a run"), e.what());
            inMemory.clear();
        }
        QCOMPARE(inMemory, taken);

        QTemporaryDir dir;
        const std::string file = dir.filePath("run.mov").toStdString();
        FILE* f = std::fopen(file.c_str(), "wb");
        QVERIFY(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        std::fclose(f);
        QStringList topLevel;
        try {
            for (const TopBox& box : ReadTopLevel(file, 0, size))
                topLevel << text(box.type, box.offset + box.header, box.offset + box.size);
        } catch (const FormatError&) {
            topLevel.clear();
        }
        QCOMPARE(topLevel, taken);
    }

    // A damaged file's box type can be any bytes: a message names it with
    // those that are not printable written out.
    void namesABrokenBoxPrintably() {
        const Bytes run = Concat({U32(200), Bytes{0x01, 0xFF, 'a', '\\'}, Text("xy")});
        try {
            BoxReader(run, "a run").boxes();
            QFAIL("a box that runs past its end was taken");
        } catch (const FormatError& e) {
            QCOMPARE(QString(e.what()), QString("the box '\\x01\\xFFa\\x5C' in a run runs past its end"));
        }
    }

    // A walk can stop at the box it was looking for, and gives up on a run
    // of more boxes than any file holds instead of walking it to its end.
    void stopsWhereItIsTold() {
        Bytes run;
        for (int i = 0; i < 3; ++i)
            run = Concat({run, BoxOf(i == 1 ? "moov" : "free", {})});
        const BoxWalk found =
            WalkBoxes(MemoryBytes(run), 0, run.size(), [](const BoxAt& box) { return box.type != "moov"; });
        QCOMPARE(found.end, BoxesEnd::Stopped);
        QCOMPARE(found.list.size(), size_t(2));
        QCOMPARE(found.list.back().offset, uint64_t(8));

        const Bytes empty = BoxOf("free", {});
        Bytes many;
        for (size_t i = 0; i <= MaxBoxesAtOneLevel; ++i)
            many.insert(many.end(), empty.begin(), empty.end());
        const BoxWalk tooMany = WalkBoxes(MemoryBytes(many), 0, many.size());
        QCOMPARE(tooMany.end, BoxesEnd::TooMany);
        QCOMPARE(tooMany.list.size(), MaxBoxesAtOneLevel);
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
