#include "MediaProbe.h"
#include "LibavSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace converter {

InputFacts ProbeInput(const std::string& path, bool concatList) {
    av_log_set_level(AV_LOG_QUIET);
    const libav::InputPtr input = libav::OpenFile(path, concatList);
    if (!input)
        return {};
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
    if (!headerTells && avformat_find_stream_info(ctx, nullptr) < 0)
        return {};
    video = firstVideo();
    // Which of several video tracks is the clip is for the converter to
    // say, with ffprobe's view of them.
    const std::vector<VideoTrack> tracks = libav::VideoTracks(ctx);
    if (std::count_if(tracks.begin(), tracks.end(), [](const VideoTrack& t) { return !t.picture; }) > 1)
        return {};
    InputFacts facts;
    facts.known = true;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        facts.seconds = double(ctx->duration) / AV_TIME_BASE;
    if (video) {
        char rates[64];
        std::snprintf(rates, sizeof rates, "%d/%d,%d/%d", video->r_frame_rate.num, video->r_frame_rate.den,
                      video->avg_frame_rate.num, video->avg_frame_rate.den);
        facts.rates = rates;
    }
    return facts;
}

} // namespace converter
