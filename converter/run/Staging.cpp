#include "Staging.h"

#include "Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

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

bool StageOutputs(Plan& plan, std::vector<Staged>& staged) {
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        const std::string& output = plan.outputs[i];
        if (IsImageSequence(output))
            continue;
        const std::string temp = CreateTemporaryBeside(output);
        if (temp.empty()) {
            std::fprintf(stderr, "Report.exe: cannot write in the folder of %s: %s\n", output.c_str(),
                         std::strerror(errno));
            RemoveAll(staged);
            return false;
        }
        staged.push_back({output, temp});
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
    for (const Staged& s : staged)
        ::unlink(s.temp.c_str());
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
    }
    return 0;
}

} // namespace converter
