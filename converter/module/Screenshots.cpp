#include "Screenshots.h"
#include "Av1Headers.h"
#include "JpegPictures.h"
#include "LibavSupport.h"
#include "ScreenshotPlan.h"
#include "common/Threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace converter {

namespace {

using namespace libav;

AVDiscard DiscardFor(SkipLevel level) {
    switch (level) {
    case SkipLevel::Everything:
        return AVDISCARD_ALL;
    case SkipLevel::Unreferenced:
        return AVDISCARD_NONREF;
    case SkipLevel::Nothing:
        break;
    }
    return AVDISCARD_DEFAULT;
}

bool RefreshesWholePicture(const std::vector<NalUnit>& units, const AVPacket& pkt,
                           const AVCodecParameters& par) {
    // Of other codecs, a keyframe is one: VP8, VP9 and AV1 keyframes reset
    // the references, intra-only codecs have nothing else, and of MPEG-2 and
    // MPEG-4 Part 2 an open group's first frame is caught by the order of
    // the frames after it.
    if (par.codec_id != AV_CODEC_ID_H264 && par.codec_id != AV_CODEC_ID_HEVC)
        return pkt.flags & AV_PKT_FLAG_KEY;
    if (par.codec_id == AV_CODEC_ID_HEVC)
        return std::any_of(units.begin(), units.end(),
                           [](NalUnit u) { return u.type >= 16 && u.type <= 21; });
    return std::any_of(units.begin(), units.end(), [](NalUnit u) { return u.type == 5; });
}

// The highest HEVC sub-layer of a packet's pictures (-1: none).
int HighestSubLayer(const std::vector<NalUnit>& units) {
    int highest = -1;
    for (const NalUnit& u : units)
        if (u.type < 32)
            highest = std::max(highest, u.temporalId);
    return highest;
}

// Writes the pictures on threads of their own while the decoding goes on,
// each thread with a JPEG encoder of its own, with at most one frame more
// in hand than there are threads. With more than one thread, the encoders'
// rate control sees the pictures in an order that varies.
class PictureQueue {
public:
    PictureQueue(const std::string& pattern, int turns, int writers)
        : m_frames(size_t(std::max(1, writers)) + 1) {
        for (int k = 0; k < std::max(1, writers); ++k)
            m_writers.push_back(std::make_unique<JpegWriter>(pattern, turns));
        for (const std::unique_ptr<JpegWriter>& writer : m_writers) {
            auto worker = std::make_unique<Worker>();
            std::string why;
            if (!worker->start([this, w = writer.get()] { run(*w); }, &why)) {
                if (m_workers.empty())
                    throw std::runtime_error("cannot start writing the pictures: " + why);
                break;
            }
            m_workers.push_back(std::move(worker));
        }
    }
    ~PictureQueue() { finish(); }
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Takes a frame for the pictures of these numbers; false once a picture
    // has failed.
    bool push(const AVFrame& frame, std::vector<int> numbers) {
        FramePtr copy(av_frame_clone(&frame));
        if (!copy) {
            m_frames.stop("out of memory");
            return false;
        }
        return m_frames.push({std::move(copy), std::move(numbers)});
    }

    // Waits for the pictures in hand; "" or why one failed.
    std::string finish() {
        m_frames.close();
        for (const std::unique_ptr<Worker>& worker : m_workers)
            worker->join();
        return m_frames.reason();
    }

private:
    void run(JpegWriter& writer) {
        try {
            while (std::optional<std::pair<FramePtr, std::vector<int>>> item = m_frames.take()) {
                const std::string error = writer.write(*item->first, item->second);
                item.reset();
                m_frames.done();
                if (!error.empty())
                    m_frames.stop(error);
            }
        } catch (...) {
            m_frames.stop("cannot write the pictures: " + WhyItEnded(std::current_exception()));
        }
    }

    std::vector<std::unique_ptr<JpegWriter>> m_writers;
    // The frames waiting and those being written, one for each writer and one more.
    WorkQueue<std::pair<FramePtr, std::vector<int>>> m_frames;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

constexpr const char* AnotherEndedEarly = "another decoder ended early";

// How many decoders share the stretches: one for each core, as far as there
// are stretches, up to eight, and fewer for large pictures (each holds its
// reference frames), but two at least.
int DecoderCount(size_t stretches, const AVCodecParameters& par) {
    if (stretches < 2)
        return 1;
    const int64_t pixels = std::max<int64_t>(1, int64_t(par.width) * par.height);
    const int64_t byMemory = std::max<int64_t>(2, 8 * 1920 * 1080 / pixels);
    const int64_t cores = std::max(2, av_cpu_count());
    return int(std::min({int64_t(stretches), int64_t(8), byMemory, cores}));
}

// The decoding of the packets, in stretches that start where decoding can
// start afresh; with more than one stretch, several decoders take them in
// turn, each on a core of its own.
struct Decoding {
    const std::string& path;
    // The video as the packets were first read.
    const AVStream& video;
    AVRational timeBase;
    int64_t offset;
    const std::vector<PacketInfo>& packets;
    // What to decode of each packet, and the stretches; the picture numbers
    // of each frame shown, of which each decoder takes only the frames of its
    // own stretches.
    ScreenshotPlan& plan;
    const std::function<void(double)>& progress;
    const std::function<bool()>& stop;
    std::mutex progressMutex{};
    std::atomic<size_t> taken{0};
    std::atomic<size_t> nextStretch{0};
    // Set when one decoder ends early, so that the other does too.
    std::atomic<bool> quit{false};

    // One decoder's part, with the given number of threads (0: ffmpeg's
    // choice); the frames of pictures go to the queue. With Made, a reason
    // names a failure the decoder went on past.
    DecodeResult run(int threads, PictureQueue& queue) {
        DecodeResult result = decode(threads, queue);
        if (result.outcome != DecodeOutcome::Made)
            quit = true;
        return result;
    }

private:
    static constexpr size_t NoStretch = size_t(-1);

    size_t endOf(size_t stretch) const {
        return stretch + 1 < plan.stretches.size() ? plan.stretches[stretch + 1] : packets.size();
    }

    DecodeResult decode(int threads, PictureQueue& queue) {
        const auto notTaken = [](std::string why) {
            return DecodeResult{DecodeOutcome::NotTaken, std::move(why)};
        };
        Input input = OpenAgain(path, video);
        if (!input.stream)
            return notTaken("opened again, " + input.error);
        if (av_cmp_q(input.stream->time_base, timeBase) != 0)
            return notTaken("opened again, its video has another time base");
        std::string why;
        CodecPtr decoder = OpenDecoder(input, threads, why);
        if (!decoder)
            return notTaken(why);
        FramePtr frame(av_frame_alloc());
        PacketPtr pkt(av_packet_alloc());
        if (!frame || !pkt)
            return notTaken("out of memory");
        DecoderErrors errors;
        bool failed = false;
        // The decoder takes the frames of stretches firstOwned to stretch.
        size_t stretch = nextStretch++;
        size_t firstOwned = stretch;
        const auto owns = [&](int64_t pts) {
            const auto owner = plan.pictureStretch.find(pts);
            return owner != plan.pictureStretch.end() && owner->second >= firstOwned &&
                   owner->second <= stretch;
        };
        const auto takeFrames = [&] {
            int got = 0;
            while (!failed && (got = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
                const int64_t pts = frame->best_effort_timestamp;
                const auto picture =
                    pts == AV_NOPTS_VALUE ? plan.pictures.end() : plan.pictures.find(pts + offset);
                if (picture != plan.pictures.end() && owns(picture->first) && !picture->second.empty()) {
                    const size_t numbers = picture->second.size();
                    failed = !queue.push(*frame, std::move(picture->second));
                    picture->second.clear();
                    const size_t done = taken += numbers;
                    std::lock_guard lock(progressMutex);
                    progress(double(done) / double(plan.total));
                }
                av_frame_unref(frame.get());
            }
            errors.received(got);
        };
        // The frames still in the decoder at the end of a stretch (or of
        // its going on into the next).
        const auto drain = [&] {
            errors.sent(avcodec_send_packet(decoder.get(), nullptr), 0);
            takeFrames();
            avcodec_flush_buffers(decoder.get());
        };
        // Going on past the stretch into the leading pictures of the next,
        // which another decoder takes, before going to stretch `after`.
        size_t tailOf = NoStretch;
        size_t after = NoStretch;
        const std::vector<size_t>& stretches = plan.stretches;
        const auto tailLevel = [&](size_t s, size_t k) {
            const std::vector<SkipLevel>& tail = plan.tails[s];
            return k - stretches[s] < tail.size() ? tail[k - stretches[s]] : SkipLevel::Everything;
        };
        // The packets of other stretches are read and passed over.
        PacketReader reader(input);
        for (size_t k = 0; !failed && stretch < stretches.size() && reader.next(pkt.get());) {
            if (stop())
                return {DecodeOutcome::Stopped, {}};
            if (quit)
                return notTaken(AnotherEndedEarly);
            if (pkt->stream_index == input.stream->index) {
                // The same packets as before, or the plan is off.
                if (k >= packets.size() || pkt->pts + offset != packets[k].pts)
                    return notTaken("its packets came differently the second time they were read");
                if (tailOf == NoStretch && k == endOf(stretch)) {
                    const size_t next = nextStretch++;
                    if (next == stretch + 1 && !plan.tails[next].empty()) {
                        // The next stretch too: on without a break.
                        stretch = next;
                    } else if (!plan.tails[stretch + 1].empty()) {
                        tailOf = stretch + 1;
                        after = next;
                    } else {
                        drain();
                        stretch = firstOwned = next;
                    }
                }
                if (tailOf != NoStretch && tailLevel(tailOf, k) == SkipLevel::Everything) {
                    drain();
                    stretch = firstOwned = after;
                    tailOf = NoStretch;
                }
                SkipLevel level = SkipLevel::Everything;
                if (tailOf != NoStretch)
                    level = tailLevel(tailOf, k);
                else if (stretch < stretches.size() && k >= stretches[stretch])
                    level = std::max(plan.skip[k], stretch > firstOwned ? tailLevel(stretch, k) : level);
                if (level != SkipLevel::Everything) {
                    decoder->skip_frame = DiscardFor(level);
                    errors.sent(avcodec_send_packet(decoder.get(), pkt.get()),
                                double(pkt->pts) * av_q2d(input.stream->time_base));
                    takeFrames();
                }
                ++k;
            }
            av_packet_unref(pkt.get());
        }
        // A reading that failed part-way: the pictures after it would be missing.
        if (!reader.error().empty())
            return {DecodeOutcome::Failed, reader.error()};
        if (!failed && stretch < stretches.size())
            drain();
        // A failed picture: the queue tells why.
        return {DecodeOutcome::Made, errors.first()};
    }
};

} // namespace

DecodeResult PicturesEachSecond(const std::string& path, const std::string& pattern,
                                const std::function<void(double)>& progress,
                                const std::function<bool()>& stop) {
    av_log_set_level(AV_LOG_QUIET);
    const auto notTaken = [](std::string why) {
        return DecodeResult{DecodeOutcome::NotTaken, std::move(why)};
    };
    const DecodeResult stopped{DecodeOutcome::Stopped, {}};

    // First the packets alone, which is fast: their times, which of them
    // are keyframes, and where decoding may start afresh.
    Input input = Open(path);
    if (!input.stream)
        return notTaken(input.error);
    int turns = 0;
    if (!QuarterTurns(input.stream, turns))
        return notTaken("its picture is turned by an angle that is no quarter turn");
    const AVRational timeBase = input.stream->time_base;
    const int64_t offset = TimeOffset(input);
    std::vector<PacketInfo> packets;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt)
        return notTaken("out of memory");
    const AVCodecParameters& par = *input.stream->codecpar;
    const AVCodecID codec = par.codec_id;
    int64_t lastDts = AV_NOPTS_VALUE;
    int highestSubLayer = -1;
    // dav1d decodes whatever it is sent: which AV1 frames nothing refers to
    // is read from their headers.
    std::optional<Av1References> av1;
    if (codec == AV_CODEC_ID_AV1)
        av1.emplace(par.extradata, size_t(std::max(par.extradata_size, 0)));
    PacketReader reader(input);
    while (reader.next(pkt.get())) {
        if (stop())
            return stopped;
        if (pkt->stream_index != input.stream->index) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (pkt->pts == AV_NOPTS_VALUE)
            return notTaken("a video packet has no time");
        // Where times jump, ffmpeg would mend them; leave those inputs to it.
        if (TimeJumps(input, lastDts, pkt->dts))
            return notTaken("its packets' times jump, which ffmpeg mends");
        if (pkt->dts != AV_NOPTS_VALUE)
            lastDts = pkt->dts;
        PacketInfo p;
        p.pts = pkt->pts + offset;
        p.duration = pkt->duration;
        p.key = pkt->flags & AV_PKT_FLAG_KEY;
        p.discard = pkt->flags & AV_PKT_FLAG_DISCARD;
        // The NAL units of keyframes, and of each HEVC picture its sub-layer:
        // the units of one picture are all of one sub-layer. Of the other
        // pictures, whether anything refers to them.
        const std::vector<NalUnit> units = (codec == AV_CODEC_ID_H264 && p.key) || codec == AV_CODEC_ID_HEVC
                                               ? PacketNalUnits(*pkt, par, !p.key)
                                               : std::vector<NalUnit>();
        p.entry = p.key && RefreshesWholePicture(units, *pkt, par);
        if (av1)
            p.unreferenced = av1->unreferenced(pkt->data, size_t(pkt->size));
        else if (!p.key)
            p.unreferenced = UnreferencedPacket(*pkt, par);
        highestSubLayer = std::max(highestSubLayer, HighestSubLayer(units));
        packets.push_back(p);
        av_packet_unref(pkt.get());
    }
    // A reading that failed part-way: a plan of the packets before it would
    // make fewer pictures than the video has seconds.
    if (!reader.error().empty())
        return {DecodeOutcome::Failed, reader.error()};
    // A higher HEVC sub-layer may refer to a lower one's sub-layer
    // non-reference pictures.
    if (highestSubLayer > 0) {
        for (PacketInfo& p : packets)
            p.unreferenced = false;
    }
    // Where an HEVC decoder starts at a CRA, BLA or IDR, it leaves out what
    // it cannot decode of the leading pictures.
    MarkOpenGroups(packets, codec == AV_CODEC_ID_HEVC);
    // A break in the recording is closed up by ffmpeg, as a GIF's is.
    {
        std::vector<int64_t> times;
        times.reserve(packets.size());
        for (const PacketInfo& p : packets)
            times.push_back(p.pts);
        std::sort(times.begin(), times.end());
        const int64_t longestPause = av_rescale_q(int64_t(LongestPause), AVRational{1, 1}, timeBase);
        for (size_t k = 1; k < times.size(); ++k) {
            if (times[k] - times[k - 1] > longestPause)
                return notTaken("a break of more than 10 s in the recording, which ffmpeg closes up");
        }
    }

    // A frame without a duration of its own lasts one frame at the stream's rate.
    const AVRational rate =
        input.stream->avg_frame_rate.num > 0 ? input.stream->avg_frame_rate : input.stream->r_frame_rate;
    const int64_t frameDuration =
        rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), timeBase) : 0;
    // Where the stream itself says which frames no other refers to; HEVC's
    // sub-layer non-reference pictures where no picture is of a higher
    // sub-layer.
    const bool marksUnreferenced =
        MarksUnreferenced(codec) || (codec == AV_CODEC_ID_HEVC && highestSubLayer == 0);
    ScreenshotPlan plan =
        PlanScreenshots(packets, {timeBase.num, timeBase.den}, frameDuration, marksUnreferenced);
    if (!plan.taken)
        return notTaken(plan.reason);

    Decoding decoding{path, *input.stream, timeBase, offset, packets, plan, progress, stop};
    DecodeResult result;
    const int decoders = DecoderCount(plan.stretches.size(), par);
    // The processors the decoders leave write the pictures, up to three.
    PictureQueue queue(pattern, turns, decoders == 1 ? 1 : std::clamp(av_cpu_count() - decoders, 1, 3));
    if (decoders == 1) {
        result = decoding.run(0, queue);
    } else {
        std::vector<DecodeResult> results(size_t(decoders), DecodeResult{DecodeOutcome::Made, {}});
        // Where fewer threads start, those that do take every stretch.
        const int ran =
            OnThreads(decoders, [&](int which) { results[size_t(which)] = decoding.run(1, queue); });
        results.resize(size_t(ran));
        // The one that ended the decoding tells why; else the first failure
        // one of them went on past.
        const auto ended = std::find_if(results.begin(), results.end(), [](const DecodeResult& r) {
            return r.outcome != DecodeOutcome::Made && r.reason != AnotherEndedEarly;
        });
        const auto wentOnPast = std::find_if(results.begin(), results.end(), [](const DecodeResult& r) {
            return r.outcome == DecodeOutcome::Made && !r.reason.empty();
        });
        result = ended != results.end()        ? *ended
                 : wentOnPast != results.end() ? *wentOnPast
                                               : results.front();
    }
    if (const std::string error = queue.finish(); !error.empty())
        return {DecodeOutcome::Failed, error};
    if (stop())
        return stopped;
    // A picture the decoder did not give: ffmpeg makes them all again.
    if (result.outcome == DecodeOutcome::Made && decoding.taken != plan.total)
        return notTaken("the decoder gave " + std::to_string(decoding.taken) + " of the " +
                        std::to_string(plan.total) + " pictures" +
                        (result.reason.empty() ? std::string() : " (" + result.reason + ")"));
    return result;
}

} // namespace converter
