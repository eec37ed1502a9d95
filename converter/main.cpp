// Report.exe: the program's converter. It takes an FFmpeg command line, runs
// the system's ffmpeg as a child with the arguments that make the program's
// commands work, stays alive until ffmpeg ends and returns its exit code.
#include "ConverterArgs.h"
#include "LivePhoto.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_child = 0;

void ForwardSignal(int sig) {
    if (g_child > 0)
        ::kill(pid_t(g_child), sig);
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

int RunFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ffmpeg.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "Report.exe: cannot start ffmpeg: %s\n", std::strerror(errno));
        return 126;
    }
    if (child == 0) {
        // ffmpeg goes when the converter goes, however it is stopped.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
        ::execv(ffmpeg.c_str(), argv.data());
        std::fprintf(stderr, "Report.exe: cannot start %s: %s\n", ffmpeg.c_str(), std::strerror(errno));
        ::_exit(126);
    }
    g_child = child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    g_child = 0;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--check-live-photo")
        return converter::CheckLivePhoto(argv[2], argv[3]);

    struct sigaction sa {};
    sa.sa_handler = ForwardSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);

    const std::vector<std::string> args(argv + 1, argv + argc);
    converter::Plan plan = converter::PlanConversion(args);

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

    converter::AlignStillsWithClips(plan);
    const int code = RunFfmpeg(ffmpeg, plan.ffmpegArgs);
    if (code != 0)
        return code;
    for (const std::string& output : plan.outputs) {
        std::error_code ec;
        if (output.find('%') == std::string::npos && (fs::file_size(output, ec) == 0 || ec)) {
            std::fprintf(stderr, "Report.exe: ffmpeg wrote nothing to %s\n", output.c_str());
            return 1;
        }
    }
    return converter::TagLivePhotoPair(plan);
}
