#include "MediaProbe.h"
#include "LibavSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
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
        const AVCodecParameters* p = video->codecpar;
        facts.colour = std::to_string(p->height) + "," +
                       NameOf(p->color_space, AVCOL_SPC_NB, av_color_space_name) + "," +
                       NameOf(p->color_range, AVCOL_RANGE_NB, av_color_range_name) + "," +
                       NameOf(p->color_primaries, AVCOL_PRI_NB, av_color_primaries_name) + "," +
                       NameOf(p->color_trc, AVCOL_TRC_NB, av_color_transfer_name);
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
