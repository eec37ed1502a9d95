// Which frames one picture a second is made of, and what the decoder must
// decode to get them: worked out from the packets alone, before decoding.
// Pure: no file, no library, so that each rule can be tried on a table of
// packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace converter {

// One packet of the video, in decoding order.
struct PacketInfo {
    int64_t pts = 0; // in the stream's time base, from the input's start
    int64_t duration = 0;
    bool key = false;
    bool discard = false; // decoded for the frames after it, never shown
    // Where decoding may start afresh: a keyframe that refreshes the whole
    // picture (H.264 IDR, HEVC IRAP) and that no frame shown before it follows.
    bool entry = false;
    // Where a decoder may start all the same, leaving out the leading
    // pictures (decoded after it, shown before it), which need the frames
    // before it and no frame after them needs (HEVC's CRA, BLA and IDR with
    // leading pictures).
    bool restart = false;
    // No other frame refers to its frames, as their headers say: the packet
    // is left out where its own frame is not wanted. Codecs whose decoders
    // skip such frames themselves need not say (marksUnreferenced).
    bool unreferenced = false;
};

struct TimeBase {
    int64_t num = 1;
    int64_t den = 1;
};

// How much of a packet the decoder decodes.
enum class SkipLevel {
    Everything,   // none of it: no picture needs the packet, and it is not sent
    Unreferenced, // what other frames refer to
    Nothing,      // all of it
};

// One NAL unit of an H.264 or HEVC packet.
struct NalUnit {
    int type = 0;
    int temporalId = 0; // HEVC's sub-layer; 0 for H.264
    int refIdc = 0;     // H.264's nal_ref_idc; 0 for HEVC
};

// The NAL units of a packet, framed as the stream's header (ffmpeg's
// extradata) says: after lengths, of the size it gives, where it is a
// configuration record (MP4's avcC or hvcC), else after start codes (MPEG-TS,
// a raw stream). With untilPicture, up to the first unit of a picture.
std::vector<NalUnit> NalUnits(const uint8_t* data, size_t size, const uint8_t* header, size_t headerSize,
                              bool hevc, bool untilPicture);

// Whether a packet of these NAL units (all of them) may be left out where its
// own picture is not wanted: each unit a slice of a picture that nothing
// refers to (H.264's nal_ref_idc 0; HEVC's sub-layer non-reference pictures,
// which no picture refers to in a stream of one sub-layer), an access unit
// delimiter or filler, and one slice at least. A parameter set or an SEI
// keeps it: the decoder reads those of pictures it skips.
bool UnreferencedPicture(const std::vector<NalUnit>& units, bool hevc);

// A keyframe followed by frames shown before it (an open group of pictures)
// needs the frames before it: it is no entry after all. Where
// leadingPicturesApart, such a keyframe is a restart instead.
void MarkOpenGroups(std::vector<PacketInfo>& packets, bool leadingPicturesApart = false);

// The whole second at or after a time, as ffmpeg rounds it up.
int64_t SecondAtOrAfter(int64_t pts, TimeBase timeBase);

struct ScreenshotPlan {
    // false: this way does not take the video, and ffmpeg makes the
    // pictures; reason says why.
    bool taken = false;
    std::string reason;
    // The picture numbers (from 1) of each frame shown, by its time.
    std::map<int64_t, std::vector<int>> pictures;
    // How many pictures there are.
    size_t total = 0;
    // For each packet, what the decoder decodes of it.
    std::vector<SkipLevel> skip;
    // Where each stretch of packets begins, each where decoding can start
    // afresh or restart; the last ends with the packets.
    std::vector<size_t> stretches;
    // For each stretch that begins at a restart, what the decoder of the
    // stretch before decodes of its first packets (the restart and the
    // leading pictures up to the last one wanted), going on past its own
    // end; empty where it needs none of them.
    std::vector<std::vector<SkipLevel>> tails;
    // The stretch whose decoder takes each picture's frame, by its time.
    std::map<int64_t, size_t> pictureStretch;
};

// The fewest packets whose frames are decoded in a stretch that a decoder
// takes on its own.
inline constexpr size_t MinimumShare = 60;

// As ffmpeg's fps filter with round=up has it, picture n+1 is the last frame
// at or before the n-th whole second after the first frame's (rounded up),
// up to the end of the last frame (rounded up); where the first frame's is
// after the input's start (0), ffmpeg counts from the start, and the
// pictures of the seconds before it are the first frame. A frame without a duration
// of its own lasts frameDuration. A picture's frame is decoded whole; the
// frames before it since decoding last could start afresh only where others
// refer to them (when marksUnreferenced: H.264 marks the rest; a packet
// marked unreferenced is not sent at all), and after the last picture of
// such a stretch, keyframes alone. The stretches hold at
// least MinimumShare decoded packets each. A stretch that begins at a
// restart leaves its leading pictures to the stretch before, which decodes
// on into them where a picture is among them.
ScreenshotPlan PlanScreenshots(const std::vector<PacketInfo>& packets, TimeBase timeBase,
                               int64_t frameDuration, bool marksUnreferenced);

} // namespace converter
