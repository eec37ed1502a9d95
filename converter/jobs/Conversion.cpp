#include "Conversion.h"

#include "common/Threads.h"
#include "gif/PpmFrames.h"
#include "module/PicturesAbi.h"
#include "plan/Route.h"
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

static_assert(RecordingBreak == LongestPause, "ffmpeg's routes and the module close up the same breaks");

struct Conversion::State {
    State(Plan& p, std::string f) : plan(p), ffmpeg(std::move(f)) {}

    Plan& plan;
    std::string ffmpeg;
    const char* progressPath = nullptr;
    InputFacts facts;
    // The progress of the conversion, once it is known what it counts.
    std::optional<ProgressFile> progress;
    // Stills that are to carry the Display P3 profile.
    std::vector<size_t> displayP3;

    void startProgress(double total) { progress.emplace(progressPath ? progressPath : "", total); }

    // Asks the input what the route chooser needs to know.
    void learn(const NeedFact& need) {
        switch (need.fact) {
        case Fact::Summary: {
            const InputSummary s = SummariseInput(ffmpeg, plan);
            facts.summary = InputFacts::Summary{s.seconds,     s.baseRate(),     s.averageRate(),
                                                s.videoStream, s.videoStreams(), s.colour};
            break;
        }
        case Fact::Packets:
            facts.packets = Ffprobe(ffmpeg, plan, "packet=pts_time,flags");
            break;
        case Fact::StartTime:
            facts.startTime = std::strtod(Ffprobe(ffmpeg, plan, "format=start_time").c_str(), nullptr);
            break;
        case Fact::PacketTimes: {
            // The module reads the packets' times in this process; ffprobe
            // would take a start of its own, longer than the reading.
            std::vector<double> times;
            if (!need.byModule || !VideoPacketTimesByModule(plan.fileUrls().front(), times))
                times = PacketTimesOf(Ffprobe(ffmpeg, plan, "packet=pts_time",
                                              facts.summary ? facts.summary->videoStreams : "v:0"));
            facts.packetTimes = std::move(times);
            break;
        }
        }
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

    std::optional<int> take(const NeedFact&) { return std::nullopt; }

    std::optional<int> take(const ModulePictures& route) {
        startProgress(1);
        return moduleOutcome(PicturesEachSecondByModule(route.input, route.pattern, *progress));
    }

    std::optional<int> take(const ModulePicture& route) {
        const int flags =
            (route.evenSides ? PictureEvenSides : 0) | (route.keepsDisplayP3 ? PictureKeepsDisplayP3 : 0);
        startProgress(1);
        const std::optional<int> code = moduleOutcome(
            PictureAtByModule(route.input, route.seconds, route.jpeg, route.quality, flags, *progress));
        if (route.keepsDisplayP3)
            displayP3 = {0};
        return code;
    }

    int runFfmpeg(const FfmpegJob& job, int& framesFd) {
        if (StopSignal())
            return 128 + StopSignal();
        return RunFfmpegWithProgress(ffmpeg, job.args, job.helperArgs, *progress, job.wholeInput, framesFd);
    }

    int runJob(const FfmpegJob& job) {
        displayP3 = job.displayP3;
        startProgress(job.progressSeconds);
        int noFrames = -1;
        return runFfmpeg(job, noFrames);
    }
    std::optional<int> take(const FfmpegKeyframes& route) { return runJob(route.job); }
    std::optional<int> take(const FfmpegInTwo& route) { return runJob(route.job); }
    std::optional<int> take(const FfmpegPlain& route) { return runJob(route.job); }

    // Why a GIF got no frames: the video has none, or, when it was read
    // whole, it has frames whose times place none of them in the GIF.
    std::string noFramesReason(const OwnGif& gif) {
        if (!gif.explainsNoFrames)
            return NoFrames;
        const long frames = std::atol(
            Ffprobe(ffmpeg, plan, "stream=nb_frames", facts.summary ? facts.summary->videoStreams : "v:0")
                .c_str());
        if (frames <= 0)
            return NoFrames;
        return "the video's " + std::to_string(frames) + " frames carry broken times (a frame rate of " +
               (gif.averageRate.empty() ? std::string("nothing") : gif.averageRate) +
               " a second), so none could be placed";
    }

    // The GIF's frames by the module where it takes the input, else by
    // ffmpeg, with the encoder reading them beside it.
    std::optional<int> take(const OwnGif& gif) {
        displayP3 = gif.frames.displayP3;
        startProgress(gif.frames.progressSeconds);
        GifSettings settings;
        settings.framesPerSecond = gif.framesPerSecond;
        settings.loop = gif.loop;
        settings.stopped = [] { return StopSignal() != 0; };
        EncoderThread encoder;
        if (!encoder.start(gif.file, settings))
            return 1;
        DecodeResult fromModule;
        if (gif.fromModule && !StopSignal())
            fromModule = GifFramesByModule(gif.fromModule->input, gif.fromModule->size, gif.fromModule->rate,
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
            code = runFfmpeg(gif.frames, encoder.writing());
            break;
        }
        if (!encoder.running())
            return code;
        std::string encoderError = encoder.join();
        // No frames came because their maker failed: its reason is the one.
        if (encoderError == NoFrames && fromModule.outcome == DecodeOutcome::Failed)
            encoderError.clear();
        else if (encoderError == NoFrames)
            encoderError = noFramesReason(gif);
        // The encoder's own reason comes first: the frames stop when it does.
        if ((code == 0 || fromModule.outcome == DecodeOutcome::Failed) && !encoderError.empty()) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n", gif.path.c_str(),
                         encoderError.c_str());
            code = 1;
        } else if (fromModule.outcome == DecodeOutcome::Failed) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n", gif.path.c_str(),
                         fromModule.reason.c_str());
        }
        return code;
    }
};

Conversion::Conversion(Plan& plan, std::string ffmpeg) : m(std::make_unique<State>(plan, std::move(ffmpeg))) {
    m->progressPath = std::getenv(quorvane::ProgressFileVariable);
}

Conversion::~Conversion() = default;

int Conversion::run() {
    // The chooser says what it must know of the input and which route to
    // take; a route the module declines is chosen again without it.
    for (;;) {
        const Route route = ChooseRoute(m->plan, m->facts);
        if (const NeedFact* need = std::get_if<NeedFact>(&route)) {
            m->learn(*need);
            continue;
        }
        if (const std::optional<int> code = std::visit([this](const auto& r) { return m->take(r); }, route))
            return *code;
        m->facts.moduleDeclined = true;
    }
}

const std::vector<size_t>& Conversion::displayP3() const {
    return m->displayP3;
}

void Conversion::finish() {
    if (m->progress)
        m->progress->finish();
}

} // namespace converter
