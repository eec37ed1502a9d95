#include "Conversion.h"

#include "common/Threads.h"
#include "gif/PpmFrames.h"
#include "module/PicturesAbi.h"
#include "plan/Shortcuts.h"
#include "run/Ffmpeg.h"
#include "run/PicturesModuleClient.h"
#include "run/Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace converter {

namespace {

// The converter's own GIF encoder, on a thread of its own, reading the frames
// in PPM form from a pipe until its writing end is closed.
class EncoderThread {
public:
    ~EncoderThread() {
        closeWriting();
        m_worker.join();
    }

    // Starts encoding into file; false with the reason written when it cannot.
    bool start(const std::string& file, const GifSettings& settings) {
        if (::pipe2(m_frames, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "Report.exe: cannot start the GIF encoder: %s\n", std::strerror(errno));
            return false;
        }
        std::string why;
        const bool started = m_worker.start(
            [this, file, settings] {
                const int out = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                try {
                    m_error = out < 0 ? std::string("cannot write: ") + std::strerror(errno)
                                      : EncodeGifFromPpm(m_frames[0], out, settings);
                } catch (...) {
                    m_error = WhyItEnded(std::current_exception());
                }
                if (out >= 0)
                    ::close(out);
                // ffmpeg, still writing, ends on a closed pipe.
                ::close(m_frames[0]);
            },
            &why);
        if (!started) {
            std::fprintf(stderr, "Report.exe: cannot start the GIF encoder: %s\n", why.c_str());
            ::close(m_frames[0]);
            closeWriting();
            return false;
        }
        return true;
    }

    // The pipe's writing end, -1 once closed; whoever takes it closes it.
    int& writing() { return m_frames[1]; }
    void closeWriting() {
        if (m_frames[1] >= 0)
            ::close(m_frames[1]);
        m_frames[1] = -1;
    }
    bool running() const { return m_worker.running(); }

    // Waits for the encoder to end; "" or why it failed.
    std::string join() {
        closeWriting();
        m_worker.join();
        return m_error;
    }

private:
    int m_frames[2] = {-1, -1};
    std::string m_error;
    Worker m_worker;
};

} // namespace

struct Conversion::State {
    State(Plan& p, const std::vector<std::string>& a, std::string f)
        : plan(p), args(a), ffmpeg(std::move(f)) {}

    Plan& plan;
    const std::vector<std::string>& args;
    std::string ffmpeg;
    const char* progressPath = nullptr;
    // A conversion that reads its one input file whole, from its start.
    bool wholeInput = false;
    // What is known of the input, asked once, when something needs it.
    std::optional<InputSummary> summary;
    // The progress of the conversion, once it is known what it counts.
    std::optional<ProgressFile> progress;
    // One picture a second shared by two ffmpegs: the second's arguments.
    Split split;
    // A GIF made by the converter's own encoder, and where it is written.
    std::optional<GifSettings> ownGif;
    std::string ownGifFile;
    // What the module needs to decode that GIF's frames itself.
    struct GifFrames {
        std::string input;
        std::string size;
        std::string rate;
    };
    std::optional<GifFrames> gifFrames;

    const InputSummary& input() {
        if (!summary)
            summary = SummariseInput(ffmpeg, plan);
        return *summary;
    }

    // One picture a second by the module, decoding only the frames the
    // pictures need, into the series' staged place; nothing when the module
    // does not take the input.
    std::optional<int> picturesByModule() {
        progress.emplace(progressPath ? progressPath : "", 1);
        const DecodeResult made =
            PicturesEachSecondByModule(plan.inputs.front().opens(), plan.outputs.front().target, *progress);
        return moduleOutcome(made);
    }

    // What the module's pictures came to: the exit code, or nothing when
    // the module left them to ffmpeg.
    std::optional<int> moduleOutcome(const DecodeResult& made) {
        switch (made.outcome) {
        case DecodeOutcome::Made:
            return 0;
        case DecodeOutcome::Stopped:
            return 128 + StopSignal();
        case DecodeOutcome::Failed:
            std::fprintf(stderr, "Report.exe: %s\n", made.reason.c_str());
            return 1;
        case DecodeOutcome::NotTaken:
            break;
        }
        progress.reset();
        return std::nullopt;
    }

    // One picture at a moment by the module, decoding from the keyframe
    // before it alone; a still of Display P3 keeps it, and gets its profile.
    std::optional<int> pictureByModule() {
        const std::optional<OnePicture> picture = OnePictureOf(plan);
        if (!picture)
            return std::nullopt;
        const VideoColour& colour = input().colour;
        const bool p3 = picture->still && !IsHighDynamicRange(colour) &&
                        (colour.primaries == "smpte432" || colour.primaries == "smpte431");
        const int flags = (picture->still ? PictureEvenSides : 0) | (p3 ? PictureKeepsDisplayP3 : 0);
        progress.emplace(progressPath ? progressPath : "", 1);
        const DecodeResult made =
            PictureAtByModule(picture->input, picture->seconds, plan.outputs.front().target, picture->quality,
                              flags, *progress);
        if (p3 && made.outcome == DecodeOutcome::Made)
            plan.displayP3.push_back(0);
        return moduleOutcome(made);
    }

    // One picture a second by ffmpeg: the keyframes alone when each second
    // has one, else shared by two ffmpegs.
    void secondsByFfmpeg() {
        const std::string packets = Ffprobe(ffmpeg, plan, "packet=pts_time,flags");
        // A break in the recording is closed up, by one ffmpeg reading all.
        if (LongestGap(packets) > LongestPause) {
            CloseTimeGaps(plan, "1", LongestPause);
            return;
        }
        const std::vector<double> keyframes = KeyframeTimesOf(packets);
        if (const long seconds = KeyframeSeconds(keyframes, input().seconds); seconds > 0) {
            DecodeKeyframesOnly(plan, seconds);
        } else {
            const double start = std::strtod(Ffprobe(ffmpeg, plan, "format=start_time").c_str(), nullptr);
            split = SplitSeconds(plan, keyframes, input().seconds, start);
        }
    }

    // A GIF and nothing else is made by the converter's own encoder from
    // frames decoded and scaled at a steady rate; with other outputs beside
    // it, by ffmpeg's palette filters.
    void prepareGifs() {
        const std::string base = input().baseRate();
        std::string average = input().averageRate();
        // A recording that does not tell its average rate (a screen
        // recorder's WebM without frame durations) gets the one its frames keep.
        // The module reads the packets' times in this process; ffprobe
        // would take a start of its own, longer than the reading.
        if (RateOf(average) <= 0) {
            std::vector<double> times;
            if (input().videoStream < 0 && plan.concatLists().empty() && plan.fileInputs().size() == 1 &&
                VideoPacketTimesByModule(plan.fileUrls().front(), times))
                average = MeanFrameRate(std::move(times), LongestPause);
            else
                average = MeanFrameRate(Ffprobe(ffmpeg, plan, "packet=pts_time", input().videoStreams()),
                                        LongestPause);
        }
        const std::string rate = GifFrameRate(average, base);
        const std::string steadyRate = rate.empty() ? average : rate;
        // The frames as an sRGB screen shows them; the module's are the
        // source's own, so wide colours and HDR are ffmpeg's to turn.
        const std::string colour = SrgbFilter(input().colour, "rgb24");
        if (plan.gifs.size() == 1 && plan.outputs.size() == 1 && RateOf(steadyRate) > 0) {
            ownGifFile = plan.outputs.front().target;
            if (IsPlainGif(plan) && !NeedsGamutOrToneMapping(input().colour))
                gifFrames = GifFrames{plan.inputs.front().opens(), plan.gifs.front().size, steadyRate};
            GifSettings settings;
            settings.framesPerSecond = RateOf(steadyRate);
            settings.loop = plan.gifs.front().loop;
            settings.stopped = [] { return StopSignal() != 0; };
            ownGif = settings;
            PipeFramesToEncoder(plan, steadyRate, colour);
            CloseTimeGaps(plan, steadyRate, LongestPause);
        } else {
            for (const GifOutput& gif : plan.gifs)
                plan.outputs[gif.output].options.set("-vf", GifFilter(gif.size, rate, colour));
        }
    }

    // What the progress counts: the seconds of the input that are read (or
    // of the length asked for); shared between two ffmpegs, the first's.
    double progressTotal() {
        if (!progressPath || !*progressPath)
            return 0;
        const double seconds = input().seconds;
        double total = plan.limitSeconds > 0 && (seconds == 0 || plan.limitSeconds < seconds)
                           ? plan.limitSeconds
                           : seconds;
        if (split.firstSeconds > 0)
            total = double(split.firstSeconds);
        return total;
    }

    // Why a GIF got no frames: the video has none, or, when it was read
    // whole, it has frames whose times place none of them in the GIF.
    std::string noFramesReason() {
        if (!wholeInput)
            return NoFrames;
        const long frames =
            std::atol(Ffprobe(ffmpeg, plan, "stream=nb_frames", input().videoStreams()).c_str());
        if (frames <= 0)
            return NoFrames;
        const std::string average = input().averageRate();
        return "the video's " + std::to_string(frames) + " frames carry broken times (a frame rate of " +
               (average.empty() ? std::string("nothing") : average) + " a second), so none could be placed";
    }

    // Runs the decoding: the module's GIF frames where it takes the input,
    // else ffmpeg, with the encoder reading the frames beside it.
    int decode() {
        EncoderThread encoder;
        if (ownGif && !encoder.start(ownGifFile, *ownGif))
            return 1;
        DecodeResult fromModule;
        if (gifFrames && !StopSignal())
            fromModule = GifFramesByModule(gifFrames->input, gifFrames->size, gifFrames->rate,
                                           encoder.writing(), *progress);
        int code = 0;
        switch (fromModule.outcome) {
        case DecodeOutcome::Made:
            break;
        case DecodeOutcome::Stopped:
            code = 128 + StopSignal();
            break;
        case DecodeOutcome::Failed:
            code = 1;
            break;
        case DecodeOutcome::NotTaken:
            code = StopSignal()
                       ? 128 + StopSignal()
                       : RunFfmpegWithProgress(
                             ffmpeg, FfmpegArguments(plan),
                             split.second ? FfmpegArguments(*split.second) : std::vector<std::string>(),
                             *progress, wholeInput && !split.second ? plan.fileInputs().front() : "",
                             encoder.writing());
            break;
        }
        if (!encoder.running())
            return code;
        std::string encoderError = encoder.join();
        if (encoderError == NoFrames)
            encoderError = noFramesReason();
        // The encoder's own reason comes first: the frames stop when it does.
        if ((code == 0 || fromModule.outcome == DecodeOutcome::Failed) && !encoderError.empty()) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n",
                         plan.outputs.front().path.c_str(), encoderError.c_str());
            code = 1;
        } else if (fromModule.outcome == DecodeOutcome::Failed) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n",
                         plan.outputs.front().path.c_str(), fromModule.reason.c_str());
        }
        return code;
    }
};

Conversion::Conversion(Plan& plan, const std::vector<std::string>& args, std::string ffmpeg)
    : m(std::make_unique<State>(plan, args, std::move(ffmpeg))) {
    m->progressPath = std::getenv(quorvane::ProgressFileVariable);
    m->wholeInput = ReadsInputWhole(plan, args);
}

Conversion::~Conversion() = default;

int Conversion::run() {
    if (m->wholeInput && IsPlainSecondsSeries(m->plan)) {
        if (const std::optional<int> code = m->picturesByModule())
            return *code;
    }
    if (const std::optional<int> code = m->pictureByModule())
        return *code;
    // The keyframe shortcuts read the first video's packets.
    if (m->plan.secondsSeries && m->wholeInput && m->input().videoStream < 0)
        m->secondsByFfmpeg();
    if (!m->plan.gifs.empty())
        m->prepareGifs();
    if (!m->plan.livePhotoClips.empty())
        ThinClipFrames(m->plan, RateOf(m->input().averageRate()));
    // Of several video tracks, ffmpeg takes the moving one, as the module does.
    MapVideoStream(m->plan, m->input().videoStream);
    if (m->plan.inputs.size() == 1 && m->plan.fileInputs().size() == 1) {
        ConvertColours(m->plan, m->input().colour);
        if (m->split.second)
            ConvertColours(*m->split.second, m->input().colour);
    }
    m->progress.emplace(m->progressPath ? m->progressPath : "", m->progressTotal());
    return m->decode();
}

void Conversion::finish() {
    if (m->progress)
        m->progress->finish();
}

} // namespace converter
