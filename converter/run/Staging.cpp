#include "Staging.h"

#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// What the temporary files of an output begin with: ".NAME.quorvane-".
std::string TemporaryPrefix(const std::string& output) {
    return "." + fs::path(output).stem().string() + ".quorvane-";
}

// A new, empty file beside the output, with the output's extension so that
// ffmpeg picks the same format, created exclusively (never an existing file,
// never through a planted link), with the permissions a new file gets, and
// locked. Its name holds this converter's pid: ".NAME.quorvane-PID-XXXXXX.EXT".
Staged CreateTemporaryBeside(const std::string& output) {
    const fs::path path(output);
    const std::string ext = path.extension().string();
    const std::string prefix = TemporaryPrefix(output);
    // A converter killed outright (SIGKILL, a power cut) leaves its temporary
    // file behind; the next run for the same output removes it.
    std::error_code ec;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsLeftover(folder.string(), name, output))
            fs::remove(entry.path(), ec);
    }
    std::string name =
        (path.parent_path() / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string() + ext;
    const int fd = ::mkostemps(name.data(), int(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return {};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::flock(fd, LOCK_EX | LOCK_NB);
    return {output, name, fd};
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

} // namespace

bool IsLeftover(const std::string& folder, const std::string& name, const std::string& output) {
    const std::string prefix = TemporaryPrefix(output);
    const std::string ext = fs::path(output).extension().string();
    if (!name.starts_with(prefix) || !name.ends_with(ext))
        return false;
    // PID-XXXXXX between them.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || middle.size() - dash - 1 != 6 ||
        middle.find_first_not_of("0123456789") != dash)
        return false;
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    // A converter that still runs, or another user's, may be at work on it.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
        return false;
    const int fd = ::open((fs::path(folder) / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool StageOutputs(Plan& plan, std::vector<Staged>& staged) {
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        const std::string& output = plan.outputs[i];
        if (IsImageSequence(output))
            continue;
        const Staged stage = CreateTemporaryBeside(output);
        if (stage.temp.empty()) {
            std::fprintf(stderr, "Report.exe: cannot write in the folder of %s: %s\n", output.c_str(),
                         std::strerror(errno));
            RemoveAll(staged);
            return false;
        }
        staged.push_back(stage);
        const std::string& temp = stage.temp;
        plan.ffmpegArgs[plan.outputArgs[i]] = temp;
        for (ClipSource& clip : plan.livePhotoClips)
            if (clip.clip == output)
                clip.file = temp;
        for (StillSource& still : plan.stills)
            if (still.still == output)
                still.file = temp;
    }
    return true;
}

void RemoveAll(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        ::unlink(s.temp.c_str());
        if (s.lock >= 0)
            ::close(s.lock);
    }
}

bool AllWritten(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        std::error_code ec;
        if (fs::file_size(s.temp, ec) == 0 || ec) {
            std::fprintf(stderr, "Report.exe: ffmpeg wrote nothing to %s\n", s.final.c_str());
            return false;
        }
    }
    return true;
}

int CommitAll(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        if (!Flush(s.temp)) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", s.final.c_str(), std::strerror(errno));
            RemoveAll(staged);
            return 1;
        }
    }
    // A stop asked for until here still leaves the earlier files as they were.
    if (const int sig = StopSignal(); sig != 0) {
        RemoveAll(staged);
        return 128 + sig;
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (std::rename(staged[i].temp.c_str(), staged[i].final.c_str()) != 0) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", staged[i].final.c_str(),
                         std::strerror(errno));
            RemoveAll({staged.begin() + long(i), staged.end()});
            return 1;
        }
        if (staged[i].lock >= 0)
            ::close(staged[i].lock);
    }
    return 0;
}

} // namespace converter
