/*
 * Walks a packet's OBUs and reads sequence and frame headers bit by bit, just far enough to learn
 * which reference slots each frame refreshes. The constructor may find a sequence header in the
 * stream's header, and unreferenced() replaces it whenever a packet brings another. That stored
 * sequence fixes which fields a frame header has and how wide they are, so packets must be given
 * in stream order. Whatever cannot be read ends as nullopt, which unreferenced() answers with
 * false, so that the packet is kept.
 */
#include "Av1Headers.h"

namespace converter {

namespace {

// Only the OBU types acted on here; Obus() returns the others too, and its callers pass over them.
enum ObuType {
    SequenceHeader = 1,
    FrameHeader = 3,
    Frame = 6,
};
// The frame header's two-bit frame_type. The value left out, 1, is an inter frame, which no branch
// has to tell apart by name.
enum FrameType {
    KeyFrame = 0,
    IntraOnlyFrame = 2,
    SwitchFrame = 3,
};
// Outside the 0 and 1 that a single bit can give, so it cannot be confused with a value the
// sequence header fixes for all its frames.
constexpr int EachFrameSays = 2;

// Bits, the first the highest of its byte; reading past the end sets
// overrun, and gives zeros.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint32_t read(int count) {
        uint32_t value = 0;
        for (int k = 0; k < count; ++k) {
            const size_t byte = m_position / 8;
            int bit = 0;
            // The position moves on even past the end, and the overrun mark is never cleared.
            // Parsers can therefore read a whole header and ask overrun() once, before they trust
            // any of it.
            if (byte < m_size)
                bit = (m_data[byte] >> (7 - m_position % 8)) & 1;
            else
                m_overrun = true;
            value = (value << 1) | uint32_t(bit);
            ++m_position;
        }
        return value;
    }
    bool flag() { return read(1) != 0; }
    // Exp-Golomb-like: leading zeros, then as many bits after a one.
    void skipUvlc() {
        // For 00101 the loop counts two zeros and takes the one, and two more bits are then
        // skipped. The overrun test ends the loop on data that runs out in zeros. With 32 or more
        // zeros no bits follow.
        int zeros = 0;
        while (!m_overrun && !flag())
            ++zeros;
        if (zeros < 32)
            read(zeros);
    }
    bool overrun() const { return m_overrun; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_overrun = false;
};

} // namespace

Av1References::Av1References(const uint8_t* header, size_t headerSize) {
    // av1C begins with a marker bit and its version, 1.
    size_t skip = headerSize >= 4 && header[0] == 0x81 ? 4 : 0;
    // 0x81 has the top bit set, which no valid OBU header has, so the av1C test cannot mistake
    // plain OBUs for it. Where nothing can be read, m_sequence stays empty until a packet brings a
    // sequence header.
    if (const std::optional<std::vector<Obu>> obus = Obus(header + skip, headerSize - skip)) {
        for (const Obu& obu : *obus)
            if (obu.type == SequenceHeader)
                m_sequence = ReadSequence(obu);
    }
}

bool Av1References::unreferenced(const uint8_t* data, size_t size) {
    const std::optional<std::vector<Obu>> obus = Obus(data, size);
    if (!obus)
        return false;
    bool anyFrame = false;
    bool fillsNone = true;
    // Taken in order, since a sequence header governs the frames after it in the same packet. Once
    // one frame fills a slot the answer is settled, but later sequence headers are still read for
    // the packets to come.
    for (const Obu& obu : *obus) {
        if (obu.type == SequenceHeader) {
            m_sequence = ReadSequence(obu);
        } else if ((obu.type == FrameHeader || obu.type == Frame) && fillsNone) {
            const std::optional<int> filled = refreshedSlots(obu);
            // An empty optional does not equal 0, so a frame that could not be read counts as
            // filling a slot.
            fillsNone = filled == 0;
            anyFrame = true;
        }
    }
    // A packet without frames gives false as well.
    return anyFrame && fillsNone;
}

std::optional<std::vector<Av1References::Obu>> Av1References::Obus(const uint8_t* data, size_t size) {
    std::vector<Obu> obus;
    size_t i = 0;
    while (i < size) {
        Obu obu;
        const uint8_t head = data[i++];
        if (head & 0x80)
            return std::nullopt; // the forbidden bit
        // 0x0A, for example, is type 1, a sequence header, with no extension byte and with a size
        // field.
        obu.type = (head >> 3) & 15;
        const bool extension = head & 4;
        const bool sized = head & 2;
        if (extension) {
            if (i >= size)
                return std::nullopt;
            obu.temporalId = data[i] >> 5;
            obu.spatialId = (data[i] >> 3) & 3;
            ++i;
        }
        // Without a size field the OBU takes all the rest of the data.
        size_t length = size - i;
        if (sized) {
            // LEB128, at most eight bytes.
            length = 0;
            for (int b = 0;; ++b) {
                if (b == 8 || i >= size)
                    return std::nullopt;
                const uint8_t byte = data[i++];
                // Seven bits a byte, the lowest first: 0x85 0x02 gives 5 + 2 * 128 = 261.
                length |= size_t(byte & 0x7f) << (7 * b);
                if (!(byte & 0x80))
                    break;
            }
            // Compared with what is left, as i + length could wrap around.
            if (length > size - i)
                return std::nullopt;
        }
        // Points into the caller's data without a copy, so an Obu is good only as long as that
        // buffer.
        obu.payload = data + i;
        obu.size = length;
        obus.push_back(obu);
        i += length;
    }
    return obus;
}

// Fields of no interest must still be read at their exact width, or all after them would be taken
// from the wrong bits.
std::optional<Av1References::Sequence> Av1References::ReadSequence(const Obu& obu) {
    Bits bits(obu.payload, obu.size);
    Sequence s;
    bits.read(3); // seq_profile
    bits.read(1); // still_picture
    s.reducedStillPicture = bits.flag();
    if (s.reducedStillPicture) {
        bits.read(5); // seq_level_idx[0]
        s.operatingPoints.emplace_back(0, false);
    } else {
        int delayBits = 0;
        if (bits.flag()) { // timing_info_present_flag
            bits.read(32); // num_units_in_display_tick
            bits.read(32); // time_scale
            s.equalPictureInterval = bits.flag();
            if (s.equalPictureInterval)
                bits.skipUvlc(); // num_ticks_per_picture_minus_1
            s.decoderModel = bits.flag();
            if (s.decoderModel) {
                delayBits = int(bits.read(5)) + 1;
                bits.read(32); // num_units_in_decoding_tick
                s.removalTimeBits = int(bits.read(5)) + 1;
                s.presentationTimeBits = int(bits.read(5)) + 1;
            }
        }
        const bool initialDisplayDelay = bits.flag();
        const int points = int(bits.read(5)) + 1;
        for (int k = 0; k < points; ++k) {
            const int idc = int(bits.read(12));
            if (bits.read(5) > 7) // seq_level_idx
                bits.read(1);     // seq_tier
            const bool model = s.decoderModel && bits.flag();
            if (model) {
                bits.read(delayBits); // decoder_buffer_delay
                bits.read(delayBits); // encoder_buffer_delay
                bits.read(1);         // low_delay_mode_flag
            }
            if (initialDisplayDelay && bits.flag())
                bits.read(4); // initial_display_delay_minus_1
            s.operatingPoints.emplace_back(idc, model);
        }
    }
    const int widthBits = int(bits.read(4)) + 1;
    const int heightBits = int(bits.read(4)) + 1;
    bits.read(widthBits);
    bits.read(heightBits);
    if (!s.reducedStillPicture) {
        s.frameIds = bits.flag();
        if (s.frameIds) {
            const int delta = int(bits.read(4)) + 2;
            const int additional = int(bits.read(3)) + 1;
            // Stored values of 12 and 0 give 14 + 1 = 15 bits.
            s.frameIdBits = delta + additional;
        }
    }
    bits.read(3); // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
    // A reduced still picture has no such fields and keeps these values. integerMv also keeps its
    // value when screen content tools are off for the whole sequence.
    s.screenContentTools = EachFrameSays;
    s.integerMv = EachFrameSays;
    if (!s.reducedStillPicture) {
        bits.read(4); // interintra and masked compounds, warped motion, dual filter
        const bool orderHint = bits.flag();
        if (orderHint)
            bits.read(2); // enable_jnt_comp, enable_ref_frame_mvs
        s.screenContentTools = bits.flag() ? EachFrameSays : int(bits.read(1));
        if (s.screenContentTools > 0)
            s.integerMv = bits.flag() ? EachFrameSays : int(bits.read(1));
        // Without order hints the width stays 0, and the frame header's read of it takes no bits.
        if (orderHint)
            s.orderHintBits = int(bits.read(3)) + 1;
    }
    if (bits.overrun())
        return std::nullopt;
    return s;
}

std::optional<int> Av1References::refreshedSlots(const Obu& obu) const {
    if (!m_sequence)
        return std::nullopt;
    const Sequence& s = *m_sequence;
    // Such a sequence's frame headers leave out the fields read below, so the answer is given
    // without parsing.
    if (s.reducedStillPicture)
        return 0xff; // a keyframe, shown
    Bits bits(obu.payload, obu.size);
    if (bits.flag()) // show_existing_frame
        return std::nullopt;
    const int frameType = int(bits.read(2));
    const bool intra = frameType == KeyFrame || frameType == IntraOnlyFrame;
    const bool showFrame = bits.flag();
    if (showFrame && s.decoderModel && !s.equalPictureInterval)
        bits.read(s.presentationTimeBits); // frame_presentation_time
    if (!showFrame)
        bits.read(1); // showable_frame
    const bool fillsAll = frameType == SwitchFrame || (frameType == KeyFrame && showFrame);
    // When fillsAll holds, the flag is implied and not in the header; the short circuit keeps it
    // from being read.
    const bool errorResilient = fillsAll || bits.flag();
    bits.read(1); // disable_cdf_update
    const bool screenContent =
        s.screenContentTools == EachFrameSays ? bits.flag() : s.screenContentTools != 0;
    if (screenContent && s.integerMv == EachFrameSays)
        bits.read(1); // force_integer_mv
    if (s.frameIds)
        bits.read(s.frameIdBits); // current_frame_id
    if (frameType != SwitchFrame)
        bits.read(1); // frame_size_override_flag
    bits.read(s.orderHintBits);
    if (!intra && !errorResilient)
        bits.read(3);                    // primary_ref_frame
    if (s.decoderModel && bits.flag()) { // buffer_removal_time_present_flag
        for (const auto& [idc, model] : s.operatingPoints) {
            const bool inTemporalLayer = (idc >> obu.temporalId) & 1;
            const bool inSpatialLayer = (idc >> (obu.spatialId + 8)) & 1;
            // The frame holds a removal time for each point with a model that covers its layers;
            // idc 0 covers all. An idc of 0x101 covers temporal layer 0 and spatial layer 0, so a
            // frame of temporal layer 1 has no time for it.
            if (model && (idc == 0 || (inTemporalLayer && inSpatialLayer)))
                bits.read(s.removalTimeBits);
        }
    }
    // One bit for each of the eight slots; 0 means that no later frame can refer to this one.
    const int filled = fillsAll ? 0xff : int(bits.read(8));
    if (bits.overrun())
        return std::nullopt;
    return filled;
}

} // namespace converter
