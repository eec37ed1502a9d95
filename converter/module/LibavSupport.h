// What the converter's own decoding shares: ffmpeg's library objects held
// for their lifetime, an input opened as ffmpeg opens it, its rotation and
// its times.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "ScreenshotPlan.h"
#include "common/MovingTrack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace converter::libav {

struct CloseInput {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;
struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
struct FreeScaler {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using ScalerPtr = std::unique_ptr<SwsContext, FreeScaler>;

// A libav call that failed, named with libav's own words for its code:
// "avformat_open_input: Invalid data found when processing input".
std::string CallFailed(const char* call, int code);

// The input, its one video stream, and everything else discarded by the
// demuxer; no stream, and why, when the input is not a video this way takes.
struct Input {
    InputPtr format;
    AVStream* stream = nullptr;
    std::string error;
};

// A local file opened as ffmpeg's demuxers read it, nothing in it sending
// them elsewhere; concatList reads it as a concat list with "-safe 0". A
// path that begins "subfile," is ffmpeg's URL of bytes of a local file.
// nullptr, and why in error, when it cannot be opened.
InputPtr OpenFile(const std::string& path, bool concatList = false, std::string* error = nullptr);

// The file's video tracks, as MovingTrack weighs them.
std::vector<VideoTrack> VideoTracks(const AVFormatContext* ctx);

// The moving video track when there are several (MovingTrack), else the
// one; readAhead: read on until every stream is known, as ffmpeg does first;
// a QuickTime header already tells what decoding needs. Takes any video that
// ffmpeg's libraries decode.
Input Open(const std::string& path, bool readAhead = true);

// Reads an input's packets one after the other, and tells the end of the
// file from a failure, which no caller takes for the end: av_read_frame's
// own, an error in reading the file that the demuxer took for its end, and
// a file that ends before the frames its index places (a copy cut short,
// whose demuxer gives the frames it finds and then the end).
class PacketReader {
public:
    explicit PacketReader(const Input& input) : m_input(input) {}
    // The next packet into pkt: true with one; false at the end, and false
    // with why in error() ("av_read_frame: ...") when the reading failed.
    bool next(AVPacket* pkt);
    const std::string& error() const { return m_error; }

private:
    const Input& m_input;
    // The latest time of the video's packets read, in its time base.
    int64_t m_latest = AV_NOPTS_VALUE;
    std::string m_error;
};

// The video of `known` (a stream of an input opened before) in the same file
// again, without reading ahead: the stream at the same place with the same
// id, taken as `known` was found, or, where there is none such before
// reading on, as Open finds it.
Input OpenAgain(const std::string& path, const AVStream& known);

// How many quarter turns clockwise make the picture upright, as ffmpeg's
// automatic rotation has it; false for an angle that is no quarter turn.
bool QuarterTurns(const AVStream* stream, int& turns);

// What to add to a packet's or frame's time, in the stream's time base, to
// count it from the input's start as ffmpeg counts it: where times may jump
// (MPEG-TS), from the start of the video alone, the one stream read.
int64_t TimeOffset(const Input& input);

// The NAL units of an H.264 or HEVC packet, as NalUnits reads them after the
// stream's header.
std::vector<NalUnit> PacketNalUnits(const AVPacket& pkt, const AVCodecParameters& par, bool untilPicture);

// Whether an H.264 or HEVC packet is a picture that may be left out where it
// is not wanted, as UnreferencedPicture has it: read up to its picture, and
// where nothing seems to refer to that, whole. HEVC's holds where the stream
// has one sub-layer.
bool UnreferencedPacket(const AVPacket& pkt, const AVCodecParameters& par);

// Whether a packet's decoding time jumps from the one before it, backwards
// or ahead by more than 10 s, where the input's format lets times jump
// (MPEG-TS): ffmpeg mends such times, and such inputs are left to it.
bool TimeJumps(const Input& input, int64_t lastDts, int64_t dts);

// Whether the codec's streams mark the frames no other refers to, which the
// decoder's AVDISCARD_NONREF skips: H.264's reference marks, and the
// B-frames of MPEG-1, MPEG-2 and MPEG-4 Part 2. (HEVC marks them per
// sub-layer, and the decoder skips them on every one: the caller must know
// that a stream has one sub-layer.)
bool MarksUnreferenced(AVCodecID codec);
// Whether any of the input's video packets does; reads them all, and gives
// why in error where the reading failed (PacketReader).
bool AnyTimeJump(const Input& input, std::string& error);

// A decoder for the input's video, on that many threads (0: as many as
// ffmpeg would use); nullptr, and why in error, when it cannot be opened.
CodecPtr OpenDecoder(const Input& input, int threads, std::string& error);

// What a decoder says as it goes, for the reasons a decoding gives: the
// first failure of avcodec_send_packet or avcodec_receive_frame (the end of
// the frames and "send more" are none). Decoding goes on past it, as
// ffmpeg's own does.
class DecoderErrors {
public:
    // The result of sending the packet at `seconds`; whether it was taken.
    bool sent(int code, double seconds);
    // The result that ended a run of receiving; whether it was a failure.
    bool received(int code);
    // The first failure, "" when there was none.
    const std::string& first() const { return m_first; }

private:
    std::string m_first;
};

// A value for each 8-bit sample value.
using SampleTable = std::array<uint8_t, 256>;
// Each value for itself.
const SampleTable& SameValues();

// Copies an 8-bit 4:2:0 picture into dst, whose size is the turned one, each
// luma sample through the luma table and each chroma sample through the
// chroma one, turned by quarter turns clockwise.
void CopyPicture(const AVFrame& src, AVFrame& dst, int turns, const SampleTable& luma,
                 const SampleTable& chroma);

} // namespace converter::libav
