// One picture a second: which frame each picture is, and what the decoder
// must decode for it, worked out from the packets alone.
#include "module/Av1Headers.h"
#include "module/ScreenshotPlan.h"

#include <QCoreApplication>
#include <QTest>

#include <limits>

using converter::Av1References;
using converter::MarkOpenGroups;
using converter::NalUnit;
using converter::NalUnits;
using converter::PacketInfo;
using converter::PlanScreenshots;
using converter::ScreenshotPlan;
using converter::SecondAtOrAfter;
using converter::SkipLevel;
using converter::TimeBase;
using converter::UnreferencedPicture;

Q_DECLARE_METATYPE(std::vector<PacketInfo>)
Q_DECLARE_METATYPE(std::vector<size_t>)
Q_DECLARE_METATYPE(TimeBase)
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(std::vector<NalUnit>)

namespace {

// Packets shown in the order decoded, one per frame at 1/fps each; a frame
// is a keyframe where decoding may start afresh every `gop` frames.
std::vector<PacketInfo> Frames(int count, int gop, int64_t firstPts = 0) {
    std::vector<PacketInfo> packets;
    for (int k = 0; k < count; ++k) {
        PacketInfo p;
        p.pts = firstPts + k;
        p.duration = 1;
        p.key = k % gop == 0;
        p.entry = p.key;
        packets.push_back(p);
    }
    return packets;
}

// The plan's pictures as "pts:n,n pts:n" text, easy to compare and to read.
QString PicturesText(const ScreenshotPlan& plan) {
    QStringList frames;
    for (const auto& [pts, numbers] : plan.pictures) {
        QStringList n;
        for (const int number : numbers)
            n << QString::number(number);
        frames << QStringLiteral("%1:%2").arg(pts).arg(n.join(u','));
    }
    return frames.join(u' ');
}

// The skip levels as one letter a packet: - left out, r what others refer
// to, a all.
QString LevelsText(const std::vector<SkipLevel>& levels);
QString SkipText(const ScreenshotPlan& plan) {
    return LevelsText(plan.skip);
}

// The same for a list of levels.
QString LevelsText(const std::vector<SkipLevel>& levels) {
    QString text;
    for (const SkipLevel level : levels)
        text += level == SkipLevel::Everything ? u'-' : level == SkipLevel::Unreferenced ? u'r' : u'a';
    return text;
}

// AV1 headers, written bit by bit.
class Bits {
public:
    Bits& put(uint32_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            if (m_used % 8 == 0)
                m_bytes.push_back(0);
            m_bytes.back() |= uint8_t(((value >> k) & 1) << (7 - m_used % 8));
            ++m_used;
        }
        return *this;
    }
    // Trailing bits, and a byte of more header.
    std::vector<uint8_t> bytes() {
        put(1, 1);
        while (m_used % 8)
            put(0, 1);
        m_bytes.push_back(0xff);
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// What a stream's sequence header says, of what decides where a frame's
// header gives its reference slots.
struct Av1Stream {
    bool decoderModel = false; // frames give presentation and removal times
    int operatingPoint = 0;    // its idc: 0 for every layer
    bool frameIds = false;
    bool screenContentEachFrame = false;
};

std::vector<uint8_t> Av1Obu(int type, const std::vector<uint8_t>& payload, int temporalId = -1) {
    std::vector<uint8_t> obu{uint8_t(type << 3 | 2 | (temporalId >= 0 ? 4 : 0))};
    if (temporalId >= 0)
        obu.push_back(uint8_t(temporalId << 5));
    for (size_t size = payload.size();; size >>= 7) {
        obu.push_back(uint8_t((size & 0x7f) | (size > 0x7f ? 0x80 : 0)));
        if (size <= 0x7f)
            break;
    }
    obu.insert(obu.end(), payload.begin(), payload.end());
    return obu;
}

std::vector<uint8_t> Av1SequenceHeader(const Av1Stream& stream) {
    Bits b;
    b.put(0, 3).put(0, 1).put(0, 1); // main profile, not a still, the full header
    b.put(stream.decoderModel, 1);   // timing_info_present_flag
    if (stream.decoderModel) {
        b.put(1, 32).put(30, 32).put(0, 1); // ticks; pictures not evenly apart
        b.put(1, 1).put(9, 5).put(1, 32);   // the model: delays of 10 bits
        b.put(4, 5).put(5, 5);              // removal times of 5 bits, presentation times of 6
    }
    b.put(0, 1).put(0, 5);                                          // no display delays; one operating point
    b.put(uint32_t(stream.operatingPoint), 12).put(8, 5).put(0, 1); // level 4.0, main tier
    if (stream.decoderModel)
        b.put(1, 1).put(1000, 10).put(1000, 10).put(0, 1);
    b.put(8, 4).put(7, 4).put(159, 9).put(119, 8); // 160x120
    b.put(stream.frameIds, 1);
    if (stream.frameIds)
        b.put(3, 4).put(1, 3); // frame ids of 7 bits
    b.put(0, 3).put(0, 4);     // superblocks, tools
    b.put(1, 1).put(0, 2);     // order hints
    if (stream.screenContentEachFrame)
        b.put(1, 1).put(1, 1); // screen content tools, integer motion vectors: each frame says
    else
        b.put(0, 1).put(0, 1);
    b.put(6, 3); // order hints of 7 bits
    return Av1Obu(1, b.bytes());
}

// A frame's header, the bits that do not decide its slots all ones, so that
// a header read a bit off reads other slots.
std::vector<uint8_t> Av1Frame(const Av1Stream& stream, int frameType, bool shown, int filled,
                              int temporalId = -1) {
    Bits b;
    b.put(0, 1).put(uint32_t(frameType), 2).put(shown, 1);
    if (shown && stream.decoderModel)
        b.put(0x3f, 6); // frame_presentation_time
    if (!shown)
        b.put(1, 1); // showable_frame
    const bool fillsAll = frameType == 3 || (frameType == 0 && shown);
    if (!fillsAll)
        b.put(0, 1); // not error resilient
    b.put(1, 1);     // disable_cdf_update
    if (stream.screenContentEachFrame)
        b.put(1, 1).put(1, 1); // screen content tools, integer motion vectors
    if (stream.frameIds)
        b.put(0x7f, 7);
    b.put(1, 1).put(0x7f, 7); // frame_size_override_flag, order_hint
    if (frameType == 1)
        b.put(7, 3); // primary_ref_frame
    if (stream.decoderModel) {
        b.put(1, 1); // removal times
        const int idc = stream.operatingPoint;
        const int layer = std::max(temporalId, 0);
        if (idc == 0 || ((idc >> layer) & 1 && idc & 0x100))
            b.put(0x1f, 5);
    }
    if (!fillsAll)
        b.put(uint32_t(filled), 8);
    return Av1Obu(6, b.bytes(), temporalId);
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

class TestScreenshotPlan : public QObject {
    Q_OBJECT

private slots:
    void roundsUpToWholeSeconds_data() {
        QTest::addColumn<qint64>("pts");
        QTest::addColumn<TimeBase>("timeBase");
        QTest::addColumn<qint64>("second");
        QTest::newRow("zero") << qint64(0) << TimeBase{1, 30} << qint64(0);
        QTest::newRow("just after zero") << qint64(1) << TimeBase{1, 30} << qint64(1);
        QTest::newRow("a whole second") << qint64(30) << TimeBase{1, 30} << qint64(1);
        QTest::newRow("just after it") << qint64(31) << TimeBase{1, 30} << qint64(2);
        QTest::newRow("just before zero") << qint64(-1) << TimeBase{1, 30} << qint64(0);
        QTest::newRow("before a second earlier") << qint64(-31) << TimeBase{1, 30} << qint64(-1);
        QTest::newRow("MPEG-TS clock") << qint64(90000 * 5 + 1) << TimeBase{1, 90000} << qint64(6);
        QTest::newRow("NTSC clock, a whole second") << qint64(30000) << TimeBase{1, 30000} << qint64(1);
        QTest::newRow("NTSC clock, one frame on") << qint64(30030) << TimeBase{1, 30000} << qint64(2);
        QTest::newRow("huge time") << qint64(1) * 90000 * 3600 * 24 * 365 << TimeBase{1, 90000}
                                   << qint64(3600) * 24 * 365;
        QTest::newRow("no time passes unchanged")
            << std::numeric_limits<qint64>::min() << TimeBase{1, 30} << std::numeric_limits<qint64>::min();
    }
    void roundsUpToWholeSeconds() {
        QFETCH(qint64, pts);
        QFETCH(TimeBase, timeBase);
        QFETCH(qint64, second);
        QCOMPARE(SecondAtOrAfter(pts, timeBase), second);
    }

    void picksTheFrameOnScreenAtEachSecond_data() {
        QTest::addColumn<std::vector<PacketInfo>>("packets");
        QTest::addColumn<qint64>("frameDuration");
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<int>("total");

        // At 10 fps (time base 1/10): the frame at each whole second.
        QTest::newRow("ending at a whole second") << Frames(30, 10) << qint64(1) << "0:1 10:2 20:3" << 3;
        // The last frame (2.9 s) lasts to 3.0 s, so there is no picture of
        // 3 s; with one frame more, it lasts past 3 s and is that picture.
        QTest::newRow("a frame past the last second")
            << Frames(31, 10) << qint64(1) << "0:1 10:2 20:3 30:4" << 4;
        // A video starting 0.5 s after the input (after its sound): its
        // first picture is the frame at 1 s, the first whole second at or
        // after the first frame; ffmpeg counts the pictures from the
        // input's start, and the one of 0 s is that frame too.
        QTest::newRow("starting between seconds")
            << Frames(30, 10, 5) << qint64(1) << "10:1,2 20:3 30:4" << 4;
        QTest::newRow("starting 2.5 s in") << Frames(20, 10, 25) << qint64(1) << "30:1,2,3,4 40:5" << 5;
        {
            // Frames 1.5 s apart: a frame stays on screen over a second
            // without one of its own, and is that second's picture too.
            std::vector<PacketInfo> packets;
            for (const int pts : {0, 15, 30}) {
                PacketInfo p;
                p.pts = pts;
                p.duration = 15;
                p.key = p.entry = true;
                packets.push_back(p);
            }
            QTest::newRow("frames further apart than a second")
                << packets << qint64(15) << "0:1,2 15:3 30:4,5" << 5;
        }
        {
            // The last frame (3 s) has no duration of its own: it lasts one
            // frame at the stream's rate, here 0.5 s, and so is the picture of 3 s.
            std::vector<PacketInfo> packets = Frames(31, 10);
            packets.back().duration = 0;
            QTest::newRow("no duration of its own") << packets << qint64(5) << "0:1 10:2 20:3 30:4" << 4;
        }
        {
            // A frame decoded but never shown (its packet discarded) is no
            // picture, even at a whole second.
            std::vector<PacketInfo> packets = Frames(21, 10);
            packets[10].discard = true;
            QTest::newRow("a discarded frame") << packets << qint64(1) << "0:1 9:2 20:3" << 3;
        }
        {
            // Decoded in another order than shown (B-frames): the pictures
            // follow the times shown.
            std::vector<PacketInfo> packets = Frames(21, 10);
            std::swap(packets[9].pts, packets[10].pts);
            QTest::newRow("decoded out of order") << packets << qint64(1) << "0:1 10:2 20:3" << 3;
        }
    }
    void picksTheFrameOnScreenAtEachSecond() {
        QFETCH(std::vector<PacketInfo>, packets);
        QFETCH(qint64, frameDuration);
        QFETCH(QString, pictures);
        QFETCH(int, total);
        const ScreenshotPlan plan = PlanScreenshots(packets, {1, 10}, frameDuration, true);
        QVERIFY(plan.taken);
        QCOMPARE(PicturesText(plan), pictures);
        QCOMPARE(int(plan.total), total);
    }

    void leavesToFfmpegWhatItCannotPlan_data() {
        QTest::addColumn<std::vector<PacketInfo>>("packets");
        QTest::newRow("no packets") << std::vector<PacketInfo>{};
        std::vector<PacketInfo> twice = Frames(20, 10);
        twice[5].pts = twice[4].pts;
        QTest::newRow("two frames at one time") << twice;
        std::vector<PacketInfo> hidden = Frames(3, 10);
        for (PacketInfo& p : hidden)
            p.discard = true;
        QTest::newRow("nothing shown") << hidden;
    }
    void leavesToFfmpegWhatItCannotPlan() {
        QFETCH(std::vector<PacketInfo>, packets);
        QVERIFY(!PlanScreenshots(packets, {1, 10}, 1, true).taken);
    }

    void decodesOnlyWhatThePicturesNeed_data() {
        QTest::addColumn<std::vector<PacketInfo>>("packets");
        QTest::addColumn<bool>("marksUnreferenced");
        QTest::addColumn<QString>("skip");

        // A keyframe at each second: the keyframes alone, the rest left out.
        QTest::newRow("a keyframe at each second") << Frames(20, 10) << true << "a---------a---------";
        // Every frame a keyframe (ProRes, Motion JPEG): the pictures' frames alone.
        QTest::newRow("every frame a keyframe") << Frames(20, 1) << false << "a---------a---------";
        {
            // The picture of 1 s lies after a keyframe at 0.5 s: the frames
            // between are decoded only where others refer to them (H.264
            // marks the rest), the picture's frame whole; after it, nothing
            // until the next stretch needs more, not even the keyframe.
            std::vector<PacketInfo> packets = Frames(20, 20);
            packets[5].key = packets[5].entry = true;
            QTest::newRow("H.264 between keyframe and picture") << packets << true << "a----rrrrra---------";
            QTest::newRow("HEVC between keyframe and picture") << packets << false << "a----aaaaaa---------";
        }
        {
            // An open group of pictures: the keyframe at 0.5 s is followed by
            // a frame shown before it, so decoding cannot start afresh there,
            // and everything since the keyframe at 0 s is needed.
            std::vector<PacketInfo> packets = Frames(20, 20);
            packets[5].key = packets[5].entry = true;
            std::swap(packets[5].pts, packets[6].pts);
            MarkOpenGroups(packets);
            QVERIFY(!packets[5].entry);
            QTest::newRow("open group of pictures") << packets << true << "arrrrrrrrra---------";
        }
        {
            // AV1's frames that fill no reference slot, as their headers
            // say, are not sent where no picture is theirs.
            std::vector<PacketInfo> packets = Frames(20, 20);
            packets[5].key = packets[5].entry = true;
            for (const size_t k : {6, 8, 10, 15})
                packets[k].unreferenced = true;
            QTest::newRow("AV1 frames nothing refers to") << packets << false << "a----a-a-aa---------";
        }
    }
    void decodesOnlyWhatThePicturesNeed() {
        QFETCH(std::vector<PacketInfo>, packets);
        QFETCH(bool, marksUnreferenced);
        QFETCH(QString, skip);
        const ScreenshotPlan plan = PlanScreenshots(packets, {1, 10}, 1, marksUnreferenced);
        QVERIFY(plan.taken);
        QCOMPARE(SkipText(plan), skip);
    }

    void sharesLongClipsInStretches_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("gop");
        QTest::addColumn<std::vector<size_t>>("stretches");
        // Every frame decoded (a picture each frame at 1 fps): cut at the
        // first keyframe after 60 decoded packets, while 60 remain.
        QTest::newRow("two stretches") << 200 << 100 << std::vector<size_t>{0, 100};
        QTest::newRow("three stretches") << 300 << 100 << std::vector<size_t>{0, 100, 200};
        // Too little work left after the keyframe at 100 for a second decoder.
        QTest::newRow("too short to share") << 150 << 100 << std::vector<size_t>{0};
        // Keyframes closer than 60 decoded packets are passed over.
        QTest::newRow("keyframes close together") << 200 << 40 << std::vector<size_t>{0, 80};
    }
    void sharesLongClipsInStretches() {
        QFETCH(int, frames);
        QFETCH(int, gop);
        QFETCH(std::vector<size_t>, stretches);
        // A time base of 1 s: each frame is a second, and a picture.
        const ScreenshotPlan plan = PlanScreenshots(Frames(frames, gop), {1, 1}, 1, true);
        QVERIFY(plan.taken);
        QCOMPARE(SkipText(plan), QString(frames, u'a'));
        QCOMPARE(plan.stretches, stretches);
    }

    // The NAL units of a packet, framed as the stream's header says: a
    // length that begins with 00 00 01 (256 to 511 bytes) is no start code.
    void nalUnitsAreFramedAsTheHeaderSays_data() {
        QTest::addColumn<bool>("hevc");
        QTest::addColumn<std::vector<uint8_t>>("header");
        QTest::addColumn<std::vector<uint8_t>>("packet");
        QTest::addColumn<bool>("untilPicture");
        QTest::addColumn<QString>("units"); // type/sub-layer each
        const auto unit = [](std::vector<uint8_t> head, size_t size) {
            head.resize(size, 0x55);
            return head;
        };
        const auto lengthPrefixed = [](const std::vector<std::vector<uint8_t>>& units) {
            std::vector<uint8_t> packet;
            for (const std::vector<uint8_t>& u : units) {
                for (int b = 3; b >= 0; --b)
                    packet.push_back(uint8_t(u.size() >> (8 * b)));
                packet.insert(packet.end(), u.begin(), u.end());
            }
            return packet;
        };
        const auto startCodes = [](const std::vector<std::vector<uint8_t>>& units) {
            std::vector<uint8_t> packet;
            for (const std::vector<uint8_t>& u : units) {
                packet.insert(packet.end(), {0, 0, 0, 1});
                packet.insert(packet.end(), u.begin(), u.end());
            }
            return packet;
        };
        // avcC: version 1, four-byte lengths; hvcC: 23 bytes, four-byte lengths.
        const std::vector<uint8_t> avcC{1, 0x64, 0, 0x1f, 0xff, 0xe1, 0};
        std::vector<uint8_t> hvcC(23, 0);
        hvcC[0] = 1;
        hvcC[1] = 1;
        hvcC[21] = 3;
        QTest::newRow("MP4 H.264, an SEI of 272 bytes, then an IDR")
            << false << avcC << lengthPrefixed({unit({0x06}, 272), unit({0x65}, 40)}) << false << "6/0 5/0";
        QTest::newRow("MPEG-TS H.264, parameter sets and an IDR")
            << false << std::vector<uint8_t>{}
            << startCodes({unit({0x67}, 12), unit({0x68}, 4), unit({0x65}, 40)}) << false << "7/0 8/0 5/0";
        QTest::newRow("MP4 HEVC, a TSA_N of the second sub-layer, 300 bytes")
            << true << hvcC << lengthPrefixed({unit({0x04, 0x02}, 300)}) << false << "2/1";
        QTest::newRow("MP4 HEVC, up to the picture")
            << true << hvcC
            << lengthPrefixed({unit({39 << 1, 0x01}, 20), unit({0x00, 0x01}, 280), unit({1 << 1, 0x01}, 9)})
            << true << "39/0 0/0";
        QTest::newRow("MPEG-TS HEVC, the whole packet")
            << true << std::vector<uint8_t>{}
            << startCodes({unit({39 << 1, 0x01}, 20), unit({0x00, 0x01}, 280)}) << false << "39/0 0/0";
        std::vector<uint8_t> cut = lengthPrefixed({unit({0x06}, 20), unit({0x65}, 400)});
        cut.resize(cut.size() - 1);
        QTest::newRow("a unit longer than the packet") << false << avcC << cut << false << "6/0";
    }
    void nalUnitsAreFramedAsTheHeaderSays() {
        QFETCH(bool, hevc);
        QFETCH(std::vector<uint8_t>, header);
        QFETCH(std::vector<uint8_t>, packet);
        QFETCH(bool, untilPicture);
        QFETCH(QString, units);
        QStringList read;
        for (const NalUnit& u :
             NalUnits(packet.data(), packet.size(), header.data(), header.size(), hevc, untilPicture))
            read << QStringLiteral("%1/%2").arg(u.type).arg(u.temporalId);
        QCOMPARE(read.join(u' '), units);
    }

    // A packet of a picture that nothing refers to may be left out; a unit
    // the decoder reads all the same keeps it.
    void unreferencedPicturesAreTold_data() {
        QTest::addColumn<bool>("hevc");
        QTest::addColumn<std::vector<NalUnit>>("units");
        QTest::addColumn<bool>("unreferenced");
        const auto h264 = [](int type, int refIdc) { return NalUnit{type, 0, refIdc}; };
        const auto hevc = [](int type) { return NalUnit{type, 0, 0}; };
        const NalUnit aud = h264(9, 0), sei = h264(6, 0), b = h264(1, 0), p = h264(1, 2);
        QTest::newRow("H.264, a B-frame nothing refers to") << false << std::vector<NalUnit>{aud, b} << true;
        QTest::newRow("H.264, one referred to") << false << std::vector<NalUnit>{aud, p} << false;
        QTest::newRow("H.264, with an SEI") << false << std::vector<NalUnit>{sei, b} << false;
        QTest::newRow("H.264, a field nothing refers to, then one referred to")
            << false << std::vector<NalUnit>{b, p} << false;
        QTest::newRow("H.264, a delimiter alone") << false << std::vector<NalUnit>{aud} << false;
        QTest::newRow("H.264, an IDR that says nothing refers to it")
            << false << std::vector<NalUnit>{h264(5, 0)} << false;
        QTest::newRow("H.264, slice partitions")
            << false << std::vector<NalUnit>{h264(2, 0), h264(3, 0)} << true;
        QTest::newRow("HEVC, TRAIL_N") << true << std::vector<NalUnit>{hevc(35), hevc(0), hevc(38)} << true;
        QTest::newRow("HEVC, RASL_N") << true << std::vector<NalUnit>{hevc(8)} << true;
        QTest::newRow("HEVC, TRAIL_R") << true << std::vector<NalUnit>{hevc(1)} << false;
        QTest::newRow("HEVC, RADL_R") << true << std::vector<NalUnit>{hevc(7)} << false;
        QTest::newRow("HEVC, a CRA") << true << std::vector<NalUnit>{hevc(21)} << false;
        QTest::newRow("HEVC, a prefix SEI") << true << std::vector<NalUnit>{hevc(39), hevc(0)} << false;
        QTest::newRow("HEVC, a suffix SEI") << true << std::vector<NalUnit>{hevc(0), hevc(40)} << false;
        QTest::newRow("HEVC, a picture parameter set")
            << true << std::vector<NalUnit>{hevc(34), hevc(2)} << false;
    }
    void unreferencedPicturesAreTold() {
        QFETCH(bool, hevc);
        QFETCH(std::vector<NalUnit>, units);
        QFETCH(bool, unreferenced);
        QCOMPARE(UnreferencedPicture(units, hevc), unreferenced);
    }

    // A unit whose frames fill no reference slot may be left out; any doubt
    // keeps it.
    void av1UnitsNothingRefersTo_data() {
        QTest::addColumn<std::vector<uint8_t>>("header");
        QTest::addColumn<std::vector<uint8_t>>("unit");
        QTest::addColumn<bool>("unreferenced");
        const Av1Stream plain;
        const auto av1C = [](const Av1Stream& stream) {
            return Joined({{0x81, 0x08, 0x0c, 0x00}, Av1SequenceHeader(stream)});
        };
        const std::vector<uint8_t> header = av1C(plain);
        const int key = 0, inter = 1, intraOnly = 2;
        QTest::newRow("a shown frame that fills no slot")
            << header << Av1Frame(plain, inter, true, 0) << true;
        QTest::newRow("a shown frame that fills one")
            << header << Av1Frame(plain, inter, true, 0x40) << false;
        QTest::newRow("a keyframe") << header << Av1Frame(plain, key, true, 0) << false;
        QTest::newRow("an intra-only frame that fills none")
            << header << Av1Frame(plain, intraOnly, true, 0) << true;
        QTest::newRow("a hidden frame that fills a slot, then one shown that fills none")
            << header << Joined({Av1Frame(plain, inter, false, 0x01), Av1Frame(plain, inter, true, 0)})
            << false;
        QTest::newRow("a frame shown again, which may be a keyframe") << header << Av1Obu(3, {0x80}) << false;
        QTest::newRow("a temporal delimiter alone") << header << Av1Obu(2, {}) << false;
        Av1Stream model;
        model.decoderModel = true;
        QTest::newRow("presentation and removal times")
            << av1C(model) << Av1Frame(model, inter, true, 0) << true;
        Av1Stream layers = model;
        layers.operatingPoint = 0x101; // the first temporal layer
        QTest::newRow("a removal time for the frame's layer")
            << av1C(layers) << Av1Frame(layers, inter, true, 0, 0) << true;
        QTest::newRow("none for a layer the operating point leaves out")
            << av1C(layers) << Av1Frame(layers, inter, true, 0, 1) << true;
        Av1Stream spatial = model;
        spatial.operatingPoint = 0x203; // two temporal layers of the second spatial layer
        QTest::newRow("none for a spatial layer the operating point leaves out")
            << av1C(spatial) << Av1Frame(spatial, inter, true, 0, 0) << true;
        Av1Stream ids;
        ids.frameIds = true;
        ids.screenContentEachFrame = true;
        QTest::newRow("frame ids, screen content tools each frame says")
            << av1C(ids) << Av1Frame(ids, inter, true, 0) << true;
        QTest::newRow("the sequence header as OBUs")
            << Av1SequenceHeader(ids) << Av1Frame(ids, inter, true, 0) << true;
        QTest::newRow("no sequence header")
            << std::vector<uint8_t>{} << Av1Frame(plain, inter, true, 0) << false;
        QTest::newRow("the sequence header in the unit")
            << std::vector<uint8_t>{} << Joined({Av1SequenceHeader(ids), Av1Frame(ids, inter, true, 0)})
            << true;
        std::vector<uint8_t> cut = Av1Frame(plain, inter, true, 0);
        cut.resize(cut.size() - 2);
        QTest::newRow("a unit cut short") << header << cut << false;
    }
    void av1UnitsNothingRefersTo() {
        QFETCH(std::vector<uint8_t>, header);
        QFETCH(std::vector<uint8_t>, unit);
        QFETCH(bool, unreferenced);
        Av1References av1(header.data(), header.size());
        QCOMPARE(av1.unreferenced(unit.data(), unit.size()), unreferenced);
    }

    // An HEVC CRA with leading pictures (decoded after it, shown before
    // it): a second decoder may start there, leaving them to the decoder of
    // the stretch before, which decodes on into them where a picture is
    // among them, and needs the frames before the CRA only then.
    void restartsLeaveTheirLeadingPicturesToTheStretchBefore_data() {
        QTest::addColumn<int64_t>("keyPts"); // of the CRA, at packet 100
        QTest::addColumn<bool>("leadingPicturesApart");
        QTest::addColumn<bool>("shownBeforeLater"); // a later frame shown before the CRA too
        QTest::addColumn<std::vector<size_t>>("stretches");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("skipAround");        // packets 88 to 111
        QTest::addColumn<int>("leadingPictureStretch"); // of the picture of 10 s, -1: none
        QTest::newRow("the picture of 10 s among the leading pictures")
            << int64_t(103) << true << false << std::vector<size_t>{0, 100} << "aa"
            << "rrarrrrrrrrrr---rrrrrra" << 0;
        // The picture of 10 s is the last frame before them.
        QTest::newRow("no picture among them")
            << int64_t(108) << true << false << std::vector<size_t>{0, 100} << ""
            << "rrarrrrrrrrar---ra" << -1;
        QTest::newRow("a decoder that cannot leave them out")
            << int64_t(103) << false << false << std::vector<size_t>{0} << ""
            << "rrarrrrrrrrrrarrrrrrrra" << 0;
        QTest::newRow("a frame shown before the CRA after those shown after it")
            << int64_t(103) << true << true << std::vector<size_t>{0} << ""
            << "" << 0;
    }
    void restartsLeaveTheirLeadingPicturesToTheStretchBefore() {
        QFETCH(int64_t, keyPts);
        QFETCH(bool, leadingPicturesApart);
        QFETCH(bool, shownBeforeLater);
        QFETCH(std::vector<size_t>, stretches);
        QFETCH(QString, tail);
        QFETCH(QString, skipAround);
        QFETCH(int, leadingPictureStretch);
        // 20 s at 10 frames a second; at packet 100 the CRA, then its three
        // leading pictures, shown just before it, and the gap before them
        // where the CRA is later.
        std::vector<PacketInfo> packets = Frames(200, 200);
        const int64_t lead = keyPts - 103;
        packets[100].key = packets[100].entry = true;
        packets[100].pts = keyPts;
        for (int64_t k = 101; k <= 103; ++k)
            packets[size_t(k)].pts = k - 1 + lead;
        for (int64_t k = 104; k < 200; ++k)
            packets[size_t(k)].pts = k + lead;
        if (shownBeforeLater)
            std::swap(packets[103].pts, packets[110].pts);
        MarkOpenGroups(packets, leadingPicturesApart);
        QVERIFY(!packets[100].entry);
        QCOMPARE(packets[100].restart, leadingPicturesApart && !shownBeforeLater);
        const ScreenshotPlan plan = PlanScreenshots(packets, {1, 10}, 1, true);
        QVERIFY(plan.taken);
        QCOMPARE(plan.stretches, stretches);
        QCOMPARE(plan.tails.size(), stretches.size());
        QCOMPARE(LevelsText(plan.tails.back()), stretches.size() > 1 ? tail : QString());
        if (!skipAround.isEmpty())
            QCOMPARE(SkipText(plan).mid(88, skipAround.size()), skipAround);
        // Every picture's frame goes to one stretch; the leading one to the first.
        QCOMPARE(plan.pictureStretch.size(), plan.pictures.size());
        const auto leading = plan.pictureStretch.find(100);
        QCOMPARE(leading == plan.pictureStretch.end() ? -1 : int(leading->second), leadingPictureStretch);
        if (stretches.size() > 1)
            QCOMPARE(plan.pictureStretch.at(110), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestScreenshotPlan)
#include "tst_screenshotplan.moc"
