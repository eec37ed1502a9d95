#include "MediaProbe.h"
#include "LibavSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace converter {

namespace {

// The name of a colour field, "unknown" for a number no name has: a damaged
// file can put any number in the field, which is then no value of its enum,
// so its bytes are read as the number they are before it is one.
template <class Enum> std::string NameOf(const Enum& field, Enum count, const char* (*name)(Enum)) {
    static_assert(sizeof(Enum) == sizeof(int), "a colour field is an int");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    const char* text = value >= 0 && value < int(count) ? name(Enum(value)) : nullptr;
    return text ? text : "unknown";
}

// A video's colour fields as its decoder reads them from the stream itself:
// a QuickTime header's colr box leaves out the range (its nclc has none),
// which H.264's and HEVC's parameter sets tell, and ffprobe, decoding
// ahead, reports. The decoder of HEVC reads them from the header's
// parameter sets as it opens; any other's from the first picture, the
// file read on from where it is, every other stream discarded. Nothing
// when it cannot tell.
struct StreamColours {
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};
std::optional<StreamColours> ColoursOfStream(AVFormatContext* ctx, const AVStream* video) {
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    libav::CodecPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    libav::PacketPtr packet(av_packet_alloc());
    libav::FramePtr frame(av_frame_alloc());
    if (!decoder || !packet || !frame || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0)
        return std::nullopt;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;
    if (decoder->color_range != AVCOL_RANGE_UNSPECIFIED)
        return StreamColours{decoder->color_range, decoder->colorspace, decoder->color_primaries,
                             decoder->color_trc};
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i] != video)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    // A keyframe comes first, and a stream that delays its pictures gives
    // one within a few packets, or at the end of them.
    bool got = false;
    for (int read = 0; read < 64 && !got; ++read) {
        if (av_read_frame(ctx, packet.get()) < 0)
            break;
        if (packet->stream_index == video->index) {
            avcodec_send_packet(decoder.get(), packet.get());
            got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
        }
        av_packet_unref(packet.get());
    }
    if (!got) {
        avcodec_send_packet(decoder.get(), nullptr);
        got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    }
    if (!got)
        return std::nullopt;
    return StreamColours{frame->color_range, frame->colorspace, frame->color_primaries, frame->color_trc};
}

} // namespace

InputFacts ProbeInput(const std::string& path, bool concatList) {
    av_log_set_level(AV_LOG_QUIET);
    InputFacts facts;
    const libav::InputPtr input = libav::OpenFile(path, concatList, &facts.reason);
    if (!input)
        return facts;
    AVFormatContext* ctx = input.get();
    const auto firstVideo = [&]() -> const AVStream* {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                return ctx->streams[i];
        }
        return nullptr;
    };
    // ffprobe reads on until it knows the streams; a QuickTime header that
    // gives the length and both rates already says what that would find.
    const AVStream* video = firstVideo();
    const bool headerTells = std::strncmp(ctx->iformat->name, "mov,", 4) == 0 &&
                             ctx->duration != AV_NOPTS_VALUE && video && video->r_frame_rate.num > 0 &&
                             video->avg_frame_rate.num > 0;
    if (!headerTells) {
        if (const int found = avformat_find_stream_info(ctx, nullptr); found < 0) {
            facts.reason = libav::CallFailed("avformat_find_stream_info", found);
            return facts;
        }
    }
    video = firstVideo();
    // Which of several video tracks is the clip is for the converter to
    // say, with ffprobe's view of them.
    const std::vector<VideoTrack> tracks = libav::VideoTracks(ctx);
    if (std::count_if(tracks.begin(), tracks.end(), [](const VideoTrack& t) { return !t.picture; }) > 1) {
        facts.reason = "it has several video tracks, which ffprobe is asked about";
        return facts;
    }
    facts.known = true;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        facts.seconds = double(ctx->duration) / AV_TIME_BASE;
    if (video) {
        char rates[64];
        std::snprintf(rates, sizeof rates, "%d/%d,%d/%d", video->r_frame_rate.num, video->r_frame_rate.den,
                      video->avg_frame_rate.num, video->avg_frame_rate.den);
        facts.rates = rates;
        AVCodecParameters p = *video->codecpar;
        // What the header leaves out, the stream's first picture says, as
        // ffprobe reads it (its range above all: a phone's full-range video
        // is no limited one).
        if (headerTells && p.color_range == AVCOL_RANGE_UNSPECIFIED) {
            if (const std::optional<StreamColours> stream = ColoursOfStream(ctx, video)) {
                p.color_range = stream->range;
                if (p.color_space == AVCOL_SPC_UNSPECIFIED)
                    p.color_space = stream->space;
                if (p.color_primaries == AVCOL_PRI_UNSPECIFIED)
                    p.color_primaries = stream->primaries;
                if (p.color_trc == AVCOL_TRC_UNSPECIFIED)
                    p.color_trc = stream->transfer;
            }
        }
        facts.colour = std::to_string(p.height) + "," +
                       NameOf(p.color_space, AVCOL_SPC_NB, av_color_space_name) + "," +
                       NameOf(p.color_range, AVCOL_RANGE_NB, av_color_range_name) + "," +
                       NameOf(p.color_primaries, AVCOL_PRI_NB, av_color_primaries_name) + "," +
                       NameOf(p.color_trc, AVCOL_TRC_NB, av_color_transfer_name);
    }
    return facts;
}

bool VideoPacketTimes(const std::string& path, const std::function<void(double)>& take, std::string& reason) {
    av_log_set_level(AV_LOG_QUIET);
    // The clip's stream, everything else discarded; the header tells its
    // time base, so nothing is read ahead.
    const libav::Input input = libav::Open(path, false);
    if (!input.stream) {
        reason = input.error;
        return false;
    }
    const int video = input.stream->index;
    const AVRational timeBase = input.stream->time_base;
    const libav::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        reason = "out of memory";
        return false;
    }
    libav::PacketReader reader(input);
    while (reader.next(packet.get())) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE)
            take(double(packet->pts) * av_q2d(timeBase));
        av_packet_unref(packet.get());
    }
    reason = reader.error();
    return reason.empty();
}

} // namespace converter
