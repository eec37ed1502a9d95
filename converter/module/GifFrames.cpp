#include "GifFrames.h"
#include "LibavSupport.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace converter {

namespace {

using namespace libav;

// A rate as ffmpeg's fps filter reads it: a number or a quotient, made a
// fraction again.
AVRational ParseRate(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end && *end == '/')
        value /= std::strtod(end + 1, nullptr);
    return value > 0 && std::isfinite(value) ? av_d2q(value, INT_MAX) : AVRational{0, 1};
}

// Writes all of the pieces, in order; "" or why not.
std::string WriteAllPieces(int fd, std::vector<iovec>& pieces) {
    for (size_t first = 0; first < pieces.size();) {
        const int count = int(std::min<size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, &pieces[first], count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errno == EPIPE ? "the GIF encoder stopped reading"
                                  : std::string("cannot hand over a frame: ") + std::strerror(errno);
        // Past the pieces written whole, into the one written in part.
        for (size_t done = size_t(n); done > 0;) {
            iovec& piece = pieces[first];
            const size_t step = std::min(done, piece.iov_len);
            piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + step;
            piece.iov_len -= step;
            done -= step;
            if (piece.iov_len == 0)
                ++first;
        }
    }
    return {};
}

// Turns decoded frames upright and into PPM pictures of the size asked for,
// as ffmpeg's transpose and scale filters make them.
class PpmWriter {
public:
    PpmWriter(int fd, int turns, int width, int height)
        : m_fd(fd), m_turns(turns), m_width(width), m_height(height) {}

    std::string write(const AVFrame& frame) {
        const AVFrame* source = &frame;
        if (m_turns != 0) {
            // Turning copies 8-bit 4:2:0 planes. A stream may change its
            // format on the way (to 10 bits, to grey): such a frame is made
            // 8-bit 4:2:0 first, its values as they are.
            if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) {
                if (const std::string why = toPlanar(frame); !why.empty())
                    return why;
                source = m_planar.get();
            }
            const AVFrame& turned = *source;
            if (!m_upright || m_upright->width != (m_turns % 2 ? frame.height : frame.width) ||
                m_upright->height != (m_turns % 2 ? frame.width : frame.height)) {
                m_upright.reset(av_frame_alloc());
                if (!m_upright)
                    return "out of memory";
                m_upright->format = turned.format;
                m_upright->width = m_turns % 2 ? frame.height : frame.width;
                m_upright->height = m_turns % 2 ? frame.width : frame.height;
                if (av_frame_get_buffer(m_upright.get(), 0) < 0)
                    return "out of memory";
            }
            m_upright->format = turned.format;
            CopyPicture(turned, *m_upright, m_turns, SameValues(), SameValues());
            m_upright->color_range = frame.color_range;
            m_upright->colorspace = frame.colorspace;
            source = m_upright.get();
        }
        const int width = m_width > 0 ? m_width : source->width;
        const int height = m_height > 0 ? m_height : source->height;
        // A size asked for is scaled with lanczos; the source's own size is
        // only converted, with ffmpeg's default bicubic.
        m_scaler.reset(sws_getCachedContext(
            m_scaler.release(), source->width, source->height, AVPixelFormat(source->format), width, height,
            AV_PIX_FMT_RGB24, m_width > 0 ? SWS_LANCZOS : SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler)
            return "cannot convert the video's pictures";
        // The colours as ffmpeg's scale filter reads them: the frame's own
        // matrix and range.
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceFull = 0;
        int targetFull = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        sws_getColorspaceDetails(m_scaler.get(), &inverse, &sourceFull, &table, &targetFull, &brightness,
                                 &contrast, &saturation);
        // An untagged picture is BT.709 from 720 lines up, as players take it.
        int space = source->colorspace;
        if (space < 1 || space > 10 || space == 8 || space == AVCOL_SPC_UNSPECIFIED)
            space = source->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
        const int* coefficients = sws_getCoefficients(space);
        if (source->color_range != AVCOL_RANGE_UNSPECIFIED)
            sourceFull = source->color_range == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(m_scaler.get(), coefficients, sourceFull, coefficients, targetFull,
                                 brightness, contrast, saturation);
        // The scaler writes past the end of a row; ffmpeg's own frames have
        // room for it.
        if (!m_rgb || m_rgb->width != width || m_rgb->height != height) {
            m_rgb.reset(av_frame_alloc());
            if (!m_rgb)
                return "out of memory";
            m_rgb->format = AV_PIX_FMT_RGB24;
            m_rgb->width = width;
            m_rgb->height = height;
            if (av_frame_get_buffer(m_rgb.get(), 0) < 0)
                return "out of memory";
        }
        sws_scale(m_scaler.get(), source->data, source->linesize, 0, source->height, m_rgb->data,
                  m_rgb->linesize);
        // The header, then the rows straight from the frame.
        const int headerSize = std::snprintf(m_header, sizeof m_header, "P6\n%d %d\n255\n", width, height);
        std::vector<iovec>& pieces = m_pieces;
        pieces.clear();
        pieces.push_back({m_header, size_t(headerSize)});
        for (int y = 0; y < height; ++y)
            pieces.push_back({m_rgb->data[0] + ptrdiff_t(y) * m_rgb->linesize[0], size_t(width) * 3});
        return WriteAllPieces(m_fd, pieces);
    }

private:
    std::string toPlanar(const AVFrame& frame) {
        m_toPlanar.reset(sws_getCachedContext(m_toPlanar.release(), frame.width, frame.height,
                                              AVPixelFormat(frame.format), frame.width, frame.height,
                                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_toPlanar)
            return "cannot convert the video's pictures";
        // Depth and layout change, not the range: the frame's own range is
        // read when it is made RGB.
        const int* coefficients = sws_getCoefficients(AVCOL_SPC_BT470BG);
        sws_setColorspaceDetails(m_toPlanar.get(), coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        if (!m_planar || m_planar->width != frame.width || m_planar->height != frame.height) {
            m_planar.reset(av_frame_alloc());
            if (!m_planar)
                return "out of memory";
            m_planar->format = AV_PIX_FMT_YUV420P;
            m_planar->width = frame.width;
            m_planar->height = frame.height;
            if (av_frame_get_buffer(m_planar.get(), 0) < 0)
                return "out of memory";
        }
        sws_scale(m_toPlanar.get(), frame.data, frame.linesize, 0, frame.height, m_planar->data,
                  m_planar->linesize);
        return {};
    }

    int m_fd;
    int m_turns;
    int m_width;
    int m_height;
    FramePtr m_planar;
    ScalerPtr m_toPlanar;
    FramePtr m_upright;
    FramePtr m_rgb;
    ScalerPtr m_scaler;
    char m_header[48] = {};
    std::vector<iovec> m_pieces;
};

} // namespace

DecodeResult GifFramesToPipe(const std::string& path, const std::string& size, const std::string& rate,
                             int fd, const std::function<void(double)>& progress,
                             const std::function<bool()>& stop) {
    av_log_set_level(AV_LOG_QUIET);
    const auto notTaken = [](std::string why) {
        return DecodeResult{DecodeOutcome::NotTaken, std::move(why)};
    };
    Input input = Open(path);
    if (!input.stream)
        return notTaken(input.error);
    int turns = 0;
    if (!QuarterTurns(input.stream, turns))
        return notTaken("its picture is turned by an angle that is no quarter turn");
    // Where times jump, ffmpeg mends them; such an input is left to it
    // before any frame goes to the encoder. Then from the start again.
    if (input.format->iformat->flags & AVFMT_TS_DISCONT) {
        std::string readError;
        if (AnyTimeJump(input, readError))
            return notTaken("its packets' times jump, which ffmpeg mends");
        if (!readError.empty())
            return {DecodeOutcome::Failed, readError};
        input = Open(path);
        if (!input.stream)
            return notTaken("opened again, " + input.error);
    }
    const AVCodecParameters* parameters = input.stream->codecpar;
    if (turns != 0 && parameters->format != AV_PIX_FMT_YUV420P && parameters->format != AV_PIX_FMT_YUVJ420P) {
        const char* format = av_get_pix_fmt_name(AVPixelFormat(parameters->format));
        return notTaken(std::string("its picture is turned, and in ") +
                        (format ? format : "an unknown format") +
                        ", which the module turns only from 8-bit 4:2:0");
    }
    const AVRational frameRate = ParseRate(rate);
    int width = 0;
    int height = 0;
    if (frameRate.num <= 0)
        return notTaken("the rate " + rate + " is not a number of frames a second");
    if (!size.empty() &&
        (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0))
        return notTaken("the size " + size + " is not a width and a height");
    std::string why;
    // Each of a decoder's threads holds frames of its own: above 1080p, as
    // many threads as the machine has cores (ffmpeg's choice) would hold
    // hundreds of megabytes, while one decodes far faster than the encoder
    // takes such frames.
    const AVCodecParameters* par = input.stream->codecpar;
    const bool large = int64_t(par->width) * par->height > 1920 * 1080;
    CodecPtr decoder = OpenDecoder(input, large ? 1 : 0, why);
    if (!decoder)
        return notTaken(why);
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!frame || !pkt)
        return notTaken("out of memory");
    DecoderErrors errors;
    const AVRational timeBase = input.stream->time_base;
    const int64_t offset = TimeOffset(input);

    // ffmpeg's fps filter: each frame's time is rounded to the nearest of
    // the output's; each output slot shows the last frame rounded to it or
    // before it; the last frame lasts until its end.
    const AVRational slotBase = av_inv_q(frameRate);
    const auto slotOf = [&](int64_t pts) {
        return av_rescale_q_rnd(pts, timeBase, slotBase,
                                AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };
    const int64_t longestPause = av_rescale_q(int64_t(LongestPause), AVRational{1, 1}, timeBase);
    const int64_t oneSlot = std::max<int64_t>(1, av_rescale_q(1, slotBase, timeBase));
    int64_t shift = 0;
    PpmWriter writer(fd, turns, width, height);
    FramePtr held;
    int64_t next = AV_NOPTS_VALUE;
    int64_t last = AV_NOPTS_VALUE;
    int64_t lastDuration = 0;
    std::string error;
    // A stop is heeded between frames too: one input frame may stand for
    // many of the GIF's.
    bool stopped = false;
    const auto going = [&] { return error.empty() && !(stopped = stopped || stop()); };
    const auto emit = [&] {
        if (error.empty())
            error = writer.write(*held);
        progress(double(next + 1) * av_q2d(slotBase));
        ++next;
    };
    const auto takeFrames = [&] {
        int got = 0;
        while (error.empty() && (got = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                av_frame_unref(frame.get());
                continue;
            }
            // A break in the recording is closed up: the frame after it
            // follows the one before at one frame of the GIF.
            if (last != AV_NOPTS_VALUE && pts + offset - shift - last > longestPause)
                shift = pts + offset - last - oneSlot;
            last = pts + offset - shift;
            lastDuration = frame->pkt_duration;
            const int64_t slot = slotOf(last);
            if (next == AV_NOPTS_VALUE)
                next = slot;
            while (held && slot > next && going())
                emit();
            held.reset(av_frame_clone(frame.get()));
            if (!held)
                error = "out of memory";
            av_frame_unref(frame.get());
        }
        errors.received(got);
    };
    PacketReader reader(input);
    while (error.empty() && reader.next(pkt.get())) {
        if (stop())
            return {DecodeOutcome::Stopped, {}};
        if (pkt->stream_index == input.stream->index) {
            errors.sent(avcodec_send_packet(decoder.get(), pkt.get()), double(pkt->pts) * av_q2d(timeBase));
            takeFrames();
        }
        av_packet_unref(pkt.get());
    }
    // A reading that failed part-way ends the GIF: it would be cut short.
    if (error.empty())
        error = reader.error();
    if (error.empty()) {
        errors.sent(avcodec_send_packet(decoder.get(), nullptr), 0);
        takeFrames();
    }
    if (error.empty() && held) {
        if (lastDuration <= 0) {
            const AVRational sourceRate = input.stream->avg_frame_rate.num > 0 ? input.stream->avg_frame_rate
                                                                               : input.stream->r_frame_rate;
            if (sourceRate.num > 0 && sourceRate.den > 0)
                lastDuration = av_rescale_q(1, av_inv_q(sourceRate), timeBase);
        }
        const int64_t end = slotOf(last + std::max<int64_t>(lastDuration, 0));
        while (next < end && going())
            emit();
    }
    if (stopped || stop())
        return {DecodeOutcome::Stopped, {}};
    if (!error.empty())
        return {DecodeOutcome::Failed, error};
    return {DecodeOutcome::Made, errors.first()};
}

} // namespace converter
