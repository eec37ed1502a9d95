// Report.exe: the program's converter. It takes an FFmpeg command line, runs
// the system's ffmpeg as a child with the arguments that make the program's
// commands work, stays alive until ffmpeg ends and returns its exit code. A
// GIF is made by its own encoder (GifEncoder.h). For H.264 and HEVC videos,
// the module beside it (PicturesModule.h) decodes with ffmpeg's libraries
// instead: a GIF's frames, and one picture a second from only the frames
// those need; ffmpeg makes whatever the module does not take.
#include "ConverterArgs.h"
#include "FileIo.h"
#include "GifEncoder.h"
#include "LivePhoto.h"
#include "PicturesModule.h"
#include "Progress.h"
#include "Screenshots.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_child = 0;
// A second ffmpeg sharing the work, or 0.
volatile sig_atomic_t g_helper = 0;
// The signal that asked the converter to stop, or 0.
volatile sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int sig) {
    g_stopSignal = sig;
    if (g_child > 0)
        ::kill(pid_t(g_child), sig);
    if (g_helper > 0)
        ::kill(pid_t(g_helper), sig);
}

// An output being written under a temporary name beside its final one.
struct Staged {
    std::string final;
    std::string temp;
};

// A new, empty file beside the output, with the output's extension so that
// ffmpeg picks the same format, created exclusively (never an existing file,
// never through a planted link) and with the permissions a new file gets.
std::string CreateTemporaryBeside(const std::string& output) {
    const fs::path path(output);
    const std::string ext = path.extension().string();
    const std::string prefix = "." + path.stem().string() + ".quorvane-";
    // A converter killed outright (SIGKILL, a power cut) leaves its temporary
    // file behind; the next run for the same output removes it.
    std::error_code ec;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 + ext.size() && name.starts_with(prefix) &&
            name.ends_with(ext) && entry.is_regular_file(ec) && !entry.is_symlink(ec))
            fs::remove(entry.path(), ec);
    }
    std::string name = (path.parent_path() / (prefix + "XXXXXX")).string() + ext;
    const int fd = ::mkostemps(name.data(), int(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return {};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return name;
}

void RemoveAll(const std::vector<Staged>& staged) {
    for (const Staged& s : staged)
        ::unlink(s.temp.c_str());
}

// Flushes a finished temporary file to the disk.
bool Flush(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool IsExecutable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// ffmpeg beside the converter first, then on PATH.
std::string FindFfmpeg() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && IsExecutable(self.parent_path() / "ffmpeg"))
        return (self.parent_path() / "ffmpeg").string();
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && IsExecutable(fs::path(dir) / "ffmpeg"))
            return (fs::path(dir) / "ffmpeg").string();
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file ffmpeg will read: the inputs and the movies named by concat lists.
std::vector<std::string> AllInputs(const converter::Plan& plan) {
    std::vector<std::string> inputs = plan.inputs;
    for (const std::string& list : plan.concatLists) {
        const fs::path base = fs::path(list).parent_path();
        for (const std::string& p : converter::ConcatListPaths(ReadFile(list)))
            inputs.push_back(fs::path(p).is_absolute() ? p : (base / p).string());
    }
    return inputs;
}

// What ffprobe beside ffmpeg says of the plan's first input file, for the
// given -show_entries; "" when it cannot tell.
std::string Probe(const std::string& ffmpeg, const converter::Plan& plan, const std::string& entries) {
    if (plan.fileInputs.empty())
        return {};
    const std::string ffprobe = (fs::path(ffmpeg).parent_path() / "ffprobe").string();
    std::vector<std::string> args = {ffprobe,         "-v",    "error", "-select_streams", "v:0",
                                     "-show_entries", entries, "-of",   "csv=p=0"};
    if (!plan.concatLists.empty())
        args.insert(args.end(), {"-f", "concat", "-safe", "0"});
    args.push_back(plan.fileInputs.front());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ffprobe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(out[0]);
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The times of the input's keyframes, from demuxing alone, which is fast.
std::vector<double> KeyframeTimes(const std::string& ffmpeg, const converter::Plan& plan) {
    std::vector<double> keyframes;
    std::istringstream packets(Probe(ffmpeg, plan, "packet=pts_time,flags"));
    for (std::string line; std::getline(packets, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos)
            continue;
        keyframes.push_back(std::strtod(line.c_str(), nullptr));
    }
    return keyframes;
}

// For one picture a second: when every whole second of the input has a
// keyframe of its own at that very time, the pictures are the keyframes, and
// ffmpeg need decode nothing else. Returns how many seconds the input has, or
// 0 when some second has no keyframe at its time.
long KeyframeSeconds(const std::vector<double>& keyframes, double duration) {
    if (duration <= 0)
        return 0;
    const long seconds = long(std::ceil(duration - 1e-6));
    std::vector<bool> covered(size_t(seconds), false);
    for (const double at : keyframes) {
        const long k = std::lround(at);
        if (k >= 0 && k < seconds && std::abs(at - double(k)) < 0.002)
            covered[size_t(k)] = true;
    }
    return std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }) ? seconds : 0;
}

// Whether a plan reads one input file whole into one output, asking of
// ffmpeg nothing but these output options.
bool IsPlainCommand(const converter::Plan& plan, const std::vector<std::string>& outputOptions) {
    if (plan.fileInputs.size() != 1 || plan.inputs.size() != 1 || plan.outputs.size() != 1 ||
        !plan.concatLists.empty())
        return false;
    std::vector<std::string> plain = converter::FfmpegPreamble;
    plain.insert(plain.end(), {"-i", plan.fileInputs.front()});
    plain.insert(plain.end(), outputOptions.begin(), outputOptions.end());
    plain.push_back(plan.ffmpegArgs[plan.outputArgs.front()]);
    return plan.ffmpegArgs == plain;
}

// The plain "one picture a second" command.
bool IsPlainSecondsSeries(const converter::Plan& plan) {
    return plan.secondsSeries && IsPlainCommand(plan, {"-vf", "fps=1:round=up"});
}

// An entry point of the module beside the converter that uses ffmpeg's
// libraries, loaded the first time; nullptr when it cannot be loaded.
template <typename Function> Function ModuleEntry(const char* name) {
    static void* const module = [] {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        // It stays loaded: its libraries may have threads of their own.
        return ec ? nullptr
                  : ::dlopen((self.parent_path() / PicturesModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return module ? reinterpret_cast<Function>(::dlsym(module, name)) : nullptr;
}

// One picture a second by the module; NotTaken when it cannot be loaded,
// and ffmpeg makes them.
converter::DecodeResult PicturesEachSecond(const std::string& input, const std::string& pattern,
                                           converter::ProgressFile& progress) {
    const auto entry = ModuleEntry<QuorvanePicturesEachSecondFunction>(PicturesEntryName);
    if (!entry)
        return {};
    char reason[512] = {};
    const int outcome = entry(
        input.c_str(), pattern.c_str(),
        [](double share, void* context) {
            static_cast<converter::ProgressFile*>(context)->takeInputShare(share);
        },
        [](void*) { return g_stopSignal != 0 ? 1 : 0; }, &progress, reason, sizeof reason);
    return {converter::DecodeOutcome(outcome), reason};
}

// A GIF's frames by the module, written to fd as ffmpeg would write them;
// NotTaken when the module cannot be loaded or does not take the input,
// before anything is written.
converter::DecodeResult GifFramesToPipe(const std::string& input, const std::string& size,
                                        const std::string& rate, int fd, converter::ProgressFile& progress) {
    const auto entry = ModuleEntry<QuorvaneGifFramesFunction>(GifFramesEntryName);
    if (!entry)
        return {};
    char reason[512] = {};
    const int outcome = entry(
        input.c_str(), size.c_str(), rate.c_str(), fd,
        [](double seconds, void* context) {
            static_cast<converter::ProgressFile*>(context)->takeSeconds(seconds);
        },
        [](void*) { return g_stopSignal != 0 ? 1 : 0; }, &progress, reason, sizeof reason);
    return {converter::DecodeOutcome(outcome), reason};
}

// The plain GIF command: nothing asked of ffmpeg but the GIF at a size.
bool IsPlainGif(const converter::Plan& plan) {
    return plan.gifs.size() == 1 &&
           IsPlainCommand(plan,
                          {"-filter_complex", converter::GifFilter(plan.gifs.front().size), "-loop", "0"});
}

// Otherwise every frame must be decoded, and two ffmpegs share the work: the
// first makes the pictures up to a keyframe near the middle, the second seeks
// to that keyframe and makes the rest, numbered on. Changes the first's
// arguments and returns the second's, with how many seconds the first covers;
// nothing when the input has no keyframe to split at.
struct Split {
    std::vector<std::string> args;
    long firstSeconds = 0;
};
Split SplitSeconds(std::vector<std::string>& args, const std::vector<double>& keyframes, double duration,
                   double start) {
    // The keyframe nearest the middle, at least a second from either end.
    double at = -1;
    for (const double keyframe : keyframes) {
        const double from = keyframe - start;
        if (from >= 1 && from <= duration - 1 &&
            (at < 0 || std::abs(from - duration / 2) < std::abs(at - duration / 2)))
            at = from;
    }
    if (at < 0)
        return {};
    // Picture k+1 is the last frame at or before k s; the pictures of the
    // seconds up to the keyframe's (rounded up) come from the first ffmpeg.
    const long first = long(std::ceil(at - 1e-9));
    std::vector<std::string> rest = args;
    const auto filter = std::find(rest.begin(), rest.end(), "-vf");
    if (filter == rest.end() || filter + 1 == rest.end())
        return {};
    char time[32];
    // The second starts decoding at the keyframe (the last one before a time
    // just after it), keeps the input's times from its start, and drops what
    // would be shown before the keyframe.
    std::snprintf(time, sizeof time, "%.6f", at - 0.001);
    *(filter + 1) = std::string("select=gte(t\\,") + time + ")," + *(filter + 1);
    std::snprintf(time, sizeof time, "%.6f", at + 0.001);
    const auto input = std::find(rest.begin(), rest.end(), "-i");
    rest.insert(input, {"-copyts", "-start_at_zero", "-noaccurate_seek", "-ss", time});
    rest.insert(rest.end() - 1, {"-start_number", std::to_string(first + 1)});
    args.insert(args.end() - 1, {"-frames:v", std::to_string(first)});
    return {rest, first};
}

// What ffprobe says of the input ffmpeg will read: its length (0 when it
// cannot tell) and "base,average" frame rates of its first video ("" when
// none). The module tells it without starting ffprobe.
struct InputFacts {
    double seconds = 0;
    std::string rates;
};
InputFacts ProbeInput(const std::string& ffmpeg, const converter::Plan& plan) {
    if (plan.fileInputs.empty())
        return {};
    if (const auto probe = ModuleEntry<QuorvaneProbeInputFunction>(ProbeEntryName)) {
        double seconds = 0;
        char rates[64] = {};
        if (probe(plan.fileInputs.front().c_str(), plan.concatLists.empty() ? 0 : 1, &seconds, rates,
                  sizeof rates) == 0)
            return {};
        return {std::max(0.0, seconds), rates};
    }
    // ffprobe writes a stream again for each program it is in (MPEG-TS).
    std::string rates = Probe(ffmpeg, plan, "stream=r_frame_rate,avg_frame_rate");
    rates = rates.substr(0, rates.find_first_of("\r\n"));
    return {std::max(0.0, std::strtod(Probe(ffmpeg, plan, "format=duration").c_str(), nullptr)), rates};
}

// A file whose reading is followed: its real path and its size.
struct WatchedFile {
    fs::path path;
    uintmax_t size = 0;
};

WatchedFile Watch(const std::string& file) {
    std::error_code ec;
    WatchedFile watched{fs::canonical(file, ec), 0};
    if (!ec)
        watched.size = fs::file_size(watched.path, ec);
    return ec ? WatchedFile{} : watched;
}

// How far a process has read a file, from 0 to 1, or -1 when it has no such
// file open.
double ReadShare(pid_t pid, const WatchedFile& file) {
    if (file.size == 0)
        return -1;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const fs::directory_entry& fd : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(fd.path(), ec) != file.path)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long position = 0;
        while (info >> key >> position) {
            if (key == "pos:")
                return double(position) / double(file.size);
        }
    }
    return -1;
}

// Starts ffmpeg with reportsFd (if not -1) as its descriptor 3 and framesFd
// as its 4; returns its pid, or -1.
pid_t StartFfmpeg(const std::string& ffmpeg, std::vector<std::string> args, int reportsFd, int framesFd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ffmpeg.c_str()));
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "Report.exe: cannot start ffmpeg: %s\n", std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // ffmpeg goes when the converter goes, however it is stopped.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
        // Out of the way first, so that neither lands on the other's number;
        // dup2 clears close-on-exec on the copy.
        const int reportsCopy = reportsFd >= 0 ? ::fcntl(reportsFd, F_DUPFD_CLOEXEC, 10) : -1;
        const int framesCopy = framesFd >= 0 ? ::fcntl(framesFd, F_DUPFD_CLOEXEC, 10) : -1;
        if (reportsCopy >= 0)
            ::dup2(reportsCopy, 3);
        if (framesCopy >= 0)
            ::dup2(framesCopy, 4);
        ::execv(ffmpeg.c_str(), argv.data());
        std::fprintf(stderr, "Report.exe: cannot start %s: %s\n", ffmpeg.c_str(), std::strerror(errno));
        ::_exit(126);
    }
    return child;
}

// Waits for a child; returns its exit code, or 128 + the signal that ended it.
int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Runs ffmpeg and returns its exit code; with a progress file, ffmpeg's own
// progress reports come through a pipe and keep that file up to date, and
// when wholeInput names the file ffmpeg reads from start to end, so does how
// far it has read it. A framesFd other than -1 is given to ffmpeg as its
// descriptor 4 and closed here once ffmpeg has it. helperArgs, when not
// empty, run a second ffmpeg beside the first; the first failure's code is
// returned.
int RunFfmpeg(const std::string& ffmpeg, std::vector<std::string> args,
              const std::vector<std::string>& helperArgs, converter::ProgressFile& progress,
              const std::string& wholeInput, int& framesFd) {
    int reports[2] = {-1, -1};
    if (progress.enabled() && ::pipe2(reports, O_CLOEXEC) == 0)
        args.insert(args.begin(), {"-progress", "pipe:3"});
    const auto closeFrames = [&] {
        if (framesFd >= 0)
            ::close(framesFd);
        framesFd = -1;
    };
    pid_t helper = 0;
    if (!helperArgs.empty()) {
        helper = StartFfmpeg(ffmpeg, helperArgs, -1, -1);
        if (helper < 0) {
            closeFrames();
            return 126;
        }
        g_helper = helper;
    }
    const pid_t child = StartFfmpeg(ffmpeg, args, reports[1], framesFd);
    if (child < 0) {
        closeFrames();
        if (reports[0] >= 0) {
            ::close(reports[0]);
            ::close(reports[1]);
        }
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            WaitFor(helper);
            g_helper = 0;
        }
        return 126;
    }
    g_child = child;
    closeFrames();
    if (reports[0] >= 0) {
        ::close(reports[1]);
        const WatchedFile input = wholeInput.empty() ? WatchedFile{} : Watch(wholeInput);
        std::string pending;
        char buffer[4096];
        while (true) {
            pollfd ready{reports[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, 250);
            if (input.size > 0)
                progress.takeInputShare(ReadShare(child, input));
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            const ssize_t n = polled < 0 ? -1 : ::read(reports[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                progress.takeLine(pending.substr(0, end));
        }
        ::close(reports[0]);
    }
    int code = WaitFor(child);
    g_child = 0;
    if (helper > 0) {
        const int helperCode = WaitFor(helper);
        g_helper = 0;
        if (code == 0)
            code = helperCode;
    }
    return code;
}

// Makes ffmpeg hand the plan's one output, a GIF, to the converter's own
// encoder: frames at a steady rate, at the size asked for, in PPM form on its
// descriptor 4. Returns the encoder's settings.
converter::GifSettings HandFramesToEncoder(converter::Plan& plan, const std::string& rate) {
    const converter::Plan::GifOutput& gif = plan.gifs.front();
    converter::GifSettings settings;
    settings.framesPerSecond = converter::RateOf(rate);
    settings.loop = gif.loop;
    // The output's own options, but those of the GIF file.
    std::vector<std::string> options;
    for (size_t k = gif.optionsBegin; k < plan.outputArgs.front(); ++k) {
        const std::string& option = plan.ffmpegArgs[k];
        if ((option == "-loop" || option == "-filter_complex" || option == "-f") &&
            k + 1 < plan.outputArgs.front())
            ++k;
        else
            options.push_back(option);
    }
    plan.ffmpegArgs.resize(gif.optionsBegin);
    plan.ffmpegArgs.insert(plan.ffmpegArgs.end(), options.begin(), options.end());
    plan.ffmpegArgs.insert(plan.ffmpegArgs.end(),
                           {"-an", "-sn", "-dn", "-vf", converter::GifFramesFilter(gif.size, rate), "-f",
                            "image2pipe", "-c:v", "ppm", "pipe:4"});
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--check-live-photo")
        return converter::CheckLivePhoto(argv[2], argv[3]);

    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // A GIF encoder that stops reading frames is an error to report, not
    // the converter's end; ffmpeg and ffprobe get the default back.
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    converter::Plan plan = converter::PlanConversion(args);

    // Refusals come before anything is written.
    if (!plan.refusal.empty()) {
        std::fprintf(stderr, "Report.exe: %s\n", plan.refusal.c_str());
        return 1;
    }
    for (const std::string& input : plan.fileInputs) {
        std::error_code ec;
        if (!fs::is_regular_file(input, ec) || ::access(input.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "Report.exe: cannot read the input %s\n", input.c_str());
            return 1;
        }
    }
    for (const std::string& output : plan.outputs) {
        std::error_code ec;
        if (plan.noOverwrite && fs::exists(output, ec)) {
            std::fprintf(stderr, "Report.exe: %s exists already\n", output.c_str());
            return 1;
        }
    }
    const std::vector<std::string> inputs = AllInputs(plan);
    for (const std::string& output : plan.outputs) {
        for (const std::string& input : inputs) {
            if (converter::SameFile(output, input)) {
                std::fprintf(stderr, "Report.exe: refusing to write %s: it is also an input\n",
                             output.c_str());
                return 1;
            }
        }
    }

    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "Report.exe: ffmpeg was not found beside Report.exe or on PATH; "
                             "install it (Debian: apt-get install ffmpeg)\n");
        return 127;
    }

    // ffmpeg writes each output under a temporary name; the output takes its
    // own name only once it is whole, so a failure or a stop leaves an earlier
    // file of that name as it was. Numbered picture series are written as they go.
    std::vector<Staged> staged;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        const std::string& output = plan.outputs[i];
        if (converter::IsImageSequence(output))
            continue;
        const std::string temp = CreateTemporaryBeside(output);
        if (temp.empty()) {
            std::fprintf(stderr, "Report.exe: cannot write in the folder of %s: %s\n", output.c_str(),
                         std::strerror(errno));
            RemoveAll(staged);
            return 1;
        }
        staged.push_back({output, temp});
        plan.ffmpegArgs[plan.outputArgs[i]] = temp;
        for (converter::ClipSource& clip : plan.livePhotoClips)
            if (clip.clip == output)
                clip.file = temp;
        for (converter::StillSource& still : plan.stills)
            if (still.still == output)
                still.file = temp;
    }

    converter::AlignStillsWithClips(plan);
    // A conversion that reads its one input file whole, from its start.
    const bool wholeInput = plan.fileInputs.size() == 1 && plan.concatLists.empty() &&
                            plan.limitSeconds == 0 &&
                            std::find(args.begin(), args.end(), "-ss") == args.end();
    const char* progressPath = std::getenv(converter::ProgressFileVariable);
    // One picture a second is made here, decoding only what the pictures
    // need, when the input is a video this way takes; else by ffmpeg below.
    if (wholeInput && IsPlainSecondsSeries(plan)) {
        converter::ProgressFile progress(progressPath ? progressPath : "", 1);
        const converter::DecodeResult made =
            PicturesEachSecond(plan.fileInputs.front(), plan.outputs.front(), progress);
        switch (made.outcome) {
        case converter::DecodeOutcome::Made:
            progress.finish();
            return 0;
        case converter::DecodeOutcome::Stopped:
            return 128 + g_stopSignal;
        case converter::DecodeOutcome::Failed:
            std::fprintf(stderr, "Report.exe: %s\n", made.reason.c_str());
            return 1;
        case converter::DecodeOutcome::NotTaken:
            break;
        }
    }
    // What ffprobe says of the input, asked once, when something needs it.
    std::optional<InputFacts> facts;
    const auto inputFacts = [&]() -> const InputFacts& {
        if (!facts)
            facts = ProbeInput(ffmpeg, plan);
        return *facts;
    };
    const auto inputSeconds = [&] { return inputFacts().seconds; };
    Split split;
    if (plan.secondsSeries && wholeInput) {
        const std::vector<double> keyframes = KeyframeTimes(ffmpeg, plan);
        if (const long seconds = KeyframeSeconds(keyframes, inputSeconds()); seconds > 0) {
            // Decode the keyframes only, and stop after the last whole second.
            const auto input = std::find(plan.ffmpegArgs.begin(), plan.ffmpegArgs.end(), "-i");
            plan.ffmpegArgs.insert(input, {"-skip_frame", "nokey"});
            plan.ffmpegArgs.insert(plan.ffmpegArgs.end() - 1, {"-frames:v", std::to_string(seconds)});
        } else {
            const double start = std::strtod(Probe(ffmpeg, plan, "format=start_time").c_str(), nullptr);
            split = SplitSeconds(plan.ffmpegArgs, keyframes, inputSeconds(), start);
        }
    }
    // A GIF and nothing else is made by the converter's own encoder from the
    // frames ffmpeg decodes and scales; with other outputs beside it, by
    // ffmpeg's palette filters.
    std::optional<converter::GifSettings> ownGif;
    std::string ownGifFile;
    // What the module needs to decode the GIF's frames itself.
    struct GifFrames {
        std::string input;
        std::string size;
        std::string rate;
    };
    std::optional<GifFrames> gifFrames;
    if (!plan.gifs.empty()) {
        // "base,avg": the source's base and average frame rates.
        const std::string rates = inputFacts().rates;
        const size_t comma = rates.find(',');
        const std::string base = comma == std::string::npos ? std::string() : rates.substr(0, comma);
        const std::string average = comma == std::string::npos ? std::string() : rates.substr(comma + 1);
        const std::string rate = converter::GifFrameRate(average, base);
        const std::string steadyRate = rate.empty() ? average : rate;
        if (plan.gifs.size() == 1 && plan.outputs.size() == 1 && converter::RateOf(steadyRate) > 0) {
            ownGifFile = plan.ffmpegArgs[plan.outputArgs.front()];
            if (IsPlainGif(plan))
                gifFrames = GifFrames{plan.fileInputs.front(), plan.gifs.front().size, steadyRate};
            ownGif = HandFramesToEncoder(plan, steadyRate);
        } else {
            for (const converter::Plan::GifOutput& gif : plan.gifs)
                plan.ffmpegArgs[gif.filterArg] = converter::GifFilter(gif.size, rate);
        }
    }
    double total = 0;
    if (progressPath && *progressPath) {
        const double input = inputSeconds();
        total =
            plan.limitSeconds > 0 && (input == 0 || plan.limitSeconds < input) ? plan.limitSeconds : input;
        // Shared between two ffmpegs, the first tells how far both have come.
        if (split.firstSeconds > 0)
            total = double(split.firstSeconds);
    }
    converter::ProgressFile progress(progressPath ? progressPath : "", total);
    int frames[2] = {-1, -1};
    std::thread encoder;
    std::string encoderError;
    if (ownGif) {
        if (::pipe2(frames, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "Report.exe: cannot start the GIF encoder: %s\n", std::strerror(errno));
            RemoveAll(staged);
            return 1;
        }
        encoder = std::thread([&] {
            const int out = ::open(ownGifFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            encoderError = out < 0 ? std::string("cannot write: ") + std::strerror(errno)
                                   : converter::EncodeGifFromPpm(frames[0], out, *ownGif);
            if (out >= 0)
                ::close(out);
            // ffmpeg, still writing, ends on a closed pipe.
            ::close(frames[0]);
        });
    }
    // The GIF's frames come from the module where it takes the input, else
    // from ffmpeg.
    converter::DecodeResult fromModule;
    if (gifFrames && !g_stopSignal)
        fromModule = GifFramesToPipe(gifFrames->input, gifFrames->size, gifFrames->rate, frames[1], progress);
    int code = 0;
    switch (fromModule.outcome) {
    case converter::DecodeOutcome::Made:
        break;
    case converter::DecodeOutcome::Stopped:
        code = 128 + g_stopSignal;
        break;
    case converter::DecodeOutcome::Failed:
        code = 1;
        break;
    case converter::DecodeOutcome::NotTaken:
        code = g_stopSignal
                   ? 128 + g_stopSignal
                   : RunFfmpeg(ffmpeg, plan.ffmpegArgs, split.args, progress,
                               wholeInput && split.args.empty() ? plan.fileInputs.front() : "", frames[1]);
        break;
    }
    if (frames[1] >= 0)
        ::close(frames[1]);
    if (encoder.joinable()) {
        encoder.join();
        // The encoder's own reason comes first: the frames stop when it does.
        if ((code == 0 || fromModule.outcome == converter::DecodeOutcome::Failed) && !encoderError.empty()) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n", plan.outputs.front().c_str(),
                         encoderError.c_str());
            code = 1;
        } else if (fromModule.outcome == converter::DecodeOutcome::Failed) {
            std::fprintf(stderr, "Report.exe: the GIF %s was not made: %s\n", plan.outputs.front().c_str(),
                         fromModule.reason.c_str());
        }
    }
    for (const Staged& s : staged) {
        std::error_code ec;
        if (code == 0 && (fs::file_size(s.temp, ec) == 0 || ec)) {
            std::fprintf(stderr, "Report.exe: ffmpeg wrote nothing to %s\n", s.final.c_str());
            code = 1;
        }
    }
    if (code == 0)
        code = converter::TagLivePhotoPair(plan);
    for (const Staged& s : staged) {
        if (code == 0 && !Flush(s.temp)) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", s.final.c_str(), std::strerror(errno));
            code = 1;
        }
    }
    if (code == 0 && g_stopSignal)
        code = 128 + g_stopSignal;
    if (code != 0) {
        RemoveAll(staged);
        return code;
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (std::rename(staged[i].temp.c_str(), staged[i].final.c_str()) != 0) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", staged[i].final.c_str(),
                         std::strerror(errno));
            RemoveAll({staged.begin() + long(i), staged.end()});
            return 1;
        }
    }
    progress.finish();
    return 0;
}
