#include "OnePicture.h"

#include "Av1Headers.h"
#include "LibavSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <optional>

namespace converter {

using namespace libav;

DecodeResult PictureAt(const std::string& path, double seconds, const std::string& jpeg,
                       const JpegOptions& options, const std::function<bool()>& stop) {
    av_log_set_level(AV_LOG_QUIET);
    const auto notTaken = [](std::string why) {
        return DecodeResult{DecodeOutcome::NotTaken, std::move(why)};
    };
    if (!std::isfinite(seconds) || seconds < 0)
        return notTaken("the moment is not one of the video");
    Input input = Open(path);
    if (!input.stream)
        return notTaken(input.error);
    // Where times may jump, ffmpeg mends them as it reads: it seeks its own way.
    if (input.format->iformat->flags & AVFMT_TS_DISCONT)
        return notTaken("its times may jump, which ffmpeg mends as it reads");
    int turns = 0;
    if (!QuarterTurns(input.stream, turns))
        return notTaken("it is turned by an angle that is no quarter turn");
    std::string error;
    const CodecPtr decoder = OpenDecoder(input, 0, error);
    if (!decoder)
        return notTaken(error);
    const AVRational timeBase = input.stream->time_base;
    const int64_t offset = TimeOffset(input);
    // As ffmpeg's -ss before its input: to the keyframe at or before the
    // moment, then on to the moment's frame.
    if (seconds > 0) {
        const int64_t target = std::llround(seconds / av_q2d(timeBase)) - offset;
        if (const int sought =
                av_seek_frame(input.format.get(), input.stream->index, target, AVSEEK_FLAG_BACKWARD);
            sought < 0)
            return notTaken(CallFailed("av_seek_frame", sought));
    }
    // The frames before the moment that no other refers to are skipped,
    // where the stream marks them; HEVC's where its header says it has one
    // sub-layer.
    const AVCodecParameters& par = *input.stream->codecpar;
    const bool oneSubLayer =
        par.extradata_size >= 23 && par.extradata[0] == 1 && ((par.extradata[21] >> 3) & 7) == 1;
    const bool skipUnreferenced =
        MarksUnreferenced(par.codec_id) || (par.codec_id == AV_CODEC_ID_HEVC && oneSubLayer);
    // Those it can tell from their headers are not sent at all, which keeps
    // the decoder's threads on frames it decodes: dav1d decodes every frame
    // it is sent.
    std::optional<Av1References> av1;
    if (par.codec_id == AV_CODEC_ID_AV1)
        av1.emplace(par.extradata, size_t(std::max(par.extradata_size, 0)));
    const auto beforeTheMoment = [&](int64_t pts) {
        return pts != AV_NOPTS_VALUE && double(pts + offset) * av_q2d(timeBase) < seconds - 1e-6;
    };
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return {DecodeOutcome::Failed, "out of memory"};
    JpegWriter writer(jpeg, turns, options, false);
    DecoderErrors errors;
    // A frame's moment counts from the input's start; it is the picture at
    // or after the moment asked for (to a microsecond, as ffmpeg's times go).
    const auto take = [&]() -> std::optional<DecodeResult> {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received < 0) {
                errors.received(received);
                return std::nullopt;
            }
            const int64_t pts = frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && double(pts + offset) * av_q2d(timeBase) >= seconds - 1e-6) {
                if (const std::string why = writer.write(*frame, {1}); !why.empty())
                    return DecodeResult{DecodeOutcome::Failed, why};
                return DecodeResult{DecodeOutcome::Made, errors.first()};
            }
            av_frame_unref(frame.get());
        }
    };
    PacketReader reader(input);
    while (true) {
        if (stop())
            return {DecodeOutcome::Stopped, {}};
        if (!reader.next(packet.get())) {
            if (!reader.error().empty())
                return DecodeResult{DecodeOutcome::Failed, reader.error()};
            break;
        }
        if (packet->stream_index == input.stream->index) {
            const bool before = beforeTheMoment(packet->pts);
            const bool unreferenced = av1 ? av1->unreferenced(packet->data, size_t(packet->size))
                                          : before && skipUnreferenced && UnreferencedPacket(*packet, par);
            decoder->skip_frame = skipUnreferenced && before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (!(unreferenced && before)) {
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                errors.sent(sent, double(packet->pts + offset) * av_q2d(timeBase));
            }
        }
        av_packet_unref(packet.get());
        if (const std::optional<DecodeResult> made = take())
            return *made;
    }
    errors.sent(avcodec_send_packet(decoder.get(), nullptr), 0);
    if (const std::optional<DecodeResult> made = take())
        return *made;
    return notTaken("it has no frame at that moment");
}

} // namespace converter
