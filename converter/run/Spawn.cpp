#include "Spawn.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace converter {

namespace {

// The children that run, for the signal handler; no more than two run at once.
constexpr int MaxChildren = 8;
std::atomic<pid_t> g_children[MaxChildren];
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The first stop signal is passed on to the children as it came, for them to
// end cleanly; a second one, because they have not, kills them.
void OnStopSignal(int sig) {
    int none = 0;
    const int forward = g_stopSignal.compare_exchange_strong(none, sig) ? sig : SIGKILL;
    for (const std::atomic<pid_t>& child : g_children) {
        if (const pid_t pid = child.load(); pid > 0)
            ::kill(pid, forward);
    }
}

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : StopSignals)
        sigaddset(&set, sig);
    return set;
}

} // namespace

void CatchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : StopSignals)
        ::sigaction(sig, &sa, nullptr);
    // A GIF encoder that stops reading frames is an error to report, not
    // the converter's end; the children get the default back.
    ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() {
    return g_stopSignal.load();
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const ChildDescriptors& fds) {
    // Everything the child needs is made before fork: after it, the child
    // may only call what a signal handler may.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string failed = "Report.exe: cannot start " + program + "\n";
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        std::fprintf(stderr, "Report.exe: cannot open /dev/null: %s\n", std::strerror(errno));
        return -1;
    }
    // Out of the way first, so that no descriptor lands on another's number.
    const auto copy = [](int fd) { return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1; };
    const int output = copy(fds.output);
    const int third = copy(fds.third);
    const int fourth = copy(fds.fourth);
    const auto closeCopies = [&] {
        for (const int fd : {null, output, third, fourth})
            if (fd >= 0)
                ::close(fd);
    };

    // A stop signal that comes from here on waits until the child is in
    // the table, or, in the child, until it runs with the default handling.
    const sigset_t stops = StopSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (const int sig : StopSignals)
            ::sigaction(sig, &dfl, nullptr);
        ::sigaction(SIGPIPE, &dfl, nullptr);
        // The child goes when the converter goes, however it is stopped.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        // dup2 clears close-on-exec on the copy.
        ::dup2(null, STDIN_FILENO);
        if (output >= 0)
            ::dup2(output, STDOUT_FILENO);
        if (fds.quiet)
            ::dup2(null, STDERR_FILENO);
        if (third >= 0)
            ::dup2(third, 3);
        if (fourth >= 0)
            ::dup2(fourth, 4);
        ::execv(program.c_str(), argv.data());
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, failed.data(), failed.size());
        ::_exit(126);
    }
    const int forkError = errno;
    if (child > 0) {
        for (std::atomic<pid_t>& slot : g_children) {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, child))
                break;
        }
        // A signal that came before the child was in the table (to another
        // thread, or before the signals were held back) reaches it now.
        if (const int sig = g_stopSignal.load(); sig != 0)
            ::kill(child, sig);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    closeCopies();
    if (child < 0) {
        std::fprintf(stderr, "Report.exe: cannot start %s: %s\n", program.c_str(), std::strerror(forkError));
        return -1;
    }
    return child;
}

int WaitForChild(pid_t child) {
    int status = 0;
    int code = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            code = 1;
            break;
        }
    }
    for (std::atomic<pid_t>& slot : g_children) {
        pid_t mine = child;
        slot.compare_exchange_strong(mine, 0);
    }
    if (code != 0)
        return code;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

void Stop(pid_t child) {
    ::kill(child, SIGTERM);
}

} // namespace converter
