// What the converter's own decoding shares: ffmpeg's library objects held
// for their lifetime, an input opened as ffmpeg opens it, its rotation and
// its times.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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

// The input, its one video stream, and everything else discarded by the
// demuxer; nothing when the input is not a video this way takes.
struct Input {
    InputPtr format;
    AVStream* stream = nullptr;
};

// readAhead: read on until every stream is known, as ffmpeg does first;
// a QuickTime header already tells what decoding needs. Takes H.264 and HEVC
// videos only.
Input Open(const std::string& path, bool readAhead = true);

// How many quarter turns clockwise make the picture upright, as ffmpeg's
// automatic rotation has it; false for an angle that is no quarter turn.
bool QuarterTurns(const AVStream* stream, int& turns);

// What to add to a packet's or frame's time, in the stream's time base, to
// count it from the input's start as ffmpeg counts it: where times may jump
// (MPEG-TS), from the start of the video alone, the one stream read.
int64_t TimeOffset(const Input& input);

// Copies one plane through a table of values, turned by quarter turns
// clockwise into dst, whose size is the turned one.
void CopyPlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride,
               int turns, const std::array<uint8_t, 256>& table);

} // namespace converter::libav
