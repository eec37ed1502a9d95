#include "Staging.h"

#include "Spawn.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cctype>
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

// What the temporary files of an output begin with: ".NAME.quorvane-", the
// name cut at a character's end where the whole temporary name (with a pid,
// "-XXXXXX" and the extension) would not fit the 255 bytes of a file name.
std::string TemporaryPrefix(const std::string& output) {
    const fs::path path(output);
    const std::string marker = ".quorvane-";
    const size_t fixed = 1 + marker.size() + 10 + 7 + path.extension().string().size();
    std::string stem = path.stem().string();
    const size_t room = fixed < 255 ? 255 - fixed : 0;
    if (stem.size() > room) {
        stem.resize(room);
        // Not in the middle of a UTF-8 character: its continuing bytes go too.
        size_t lead = stem.size();
        while (lead > 0 && (static_cast<unsigned char>(stem[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(stem[lead - 1]);
            const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (stem.size() - (lead - 1) < length)
                stem.resize(lead - 1);
        }
    }
    return "." + stem + marker;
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
    // file behind; the next run in that folder removes it, whatever it makes.
    RemoveLeftovers(path.parent_path().empty() ? std::string(".") : path.parent_path().string());
    std::string name =
        (path.parent_path() / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string() + ext;
    const int fd = ::mkostemps(name.data(), int(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return {};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::flock(fd, LOCK_EX | LOCK_NB);
    Staged stage;
    stage.final = output;
    stage.temp = name;
    stage.lock = fd;
    return stage;
}

// What the staging folders of picture series begin with.
const std::string SeriesPrefix = ".quorvane-series-";

// A series' folder as it is on disk: in the pattern, ffmpeg reads a % of
// the folder written as %%.
std::string SeriesFolder(const std::string& pattern) {
    const size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    std::string folder;
    for (size_t i = 0; i < slash; ++i) {
        folder += pattern[i];
        if (pattern[i] == '%' && i + 1 < slash && pattern[i + 1] == '%')
            ++i;
    }
    return folder.empty() ? "/" : folder;
}

std::string EscapePercent(const std::string& text) {
    std::string escaped;
    for (const char c : text)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

// A new folder for a series' pictures beside their own, locked, its name
// holding this converter's pid: ".quorvane-series-PID-XXXXXX". Folders that
// earlier converters left behind go.
Staged CreateSeriesFolder(const std::string& pattern) {
    const fs::path folder = SeriesFolder(pattern);
    RemoveLeftovers(folder.string());
    std::string name = (folder / (SeriesPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(name.data()))
        return {};
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB);
    const std::string file = pattern.substr(pattern.find_last_of('/') + 1);
    return {folder.string(), name, fd, true, EscapePercent(name) + "/" + file};
}

// The number of a picture of the series, from its file's name; 0 for none.
long PictureNumber(const std::string& name, const std::string& pattern) {
    // The pattern's file name: text, %d or %0Nd, text.
    const std::string file = pattern.substr(pattern.find_last_of('/') + 1);
    const size_t percent = file.find('%');
    size_t d = percent + 1;
    while (d < file.size() && std::isdigit(static_cast<unsigned char>(file[d])))
        ++d;
    if (percent == std::string::npos || d >= file.size())
        return 0;
    const std::string before = file.substr(0, percent), after = file.substr(d + 1);
    if (name.size() <= before.size() + after.size() || !name.starts_with(before) || !name.ends_with(after))
        return 0;
    const std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

// Moves the series' pictures numbered 1 to last (all when last < 0) into
// their folder; false with the reason written when one cannot be moved.
bool MoveSeries(const Staged& s, long last) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(s.temp, ec)) {
        const std::string name = entry.path().filename().string();
        const long number = PictureNumber(name, s.pattern);
        if (last >= 0 && (number < 1 || number > last))
            continue;
        if (std::rename(entry.path().c_str(), (fs::path(s.final) / name).c_str()) != 0) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", (fs::path(s.final) / name).c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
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

bool IsLeftover(const std::string& folder, const std::string& name) {
    // ".NAME.quorvane-PID-XXXXXX" and the output's extension, if it has one.
    const std::string marker = ".quorvane-";
    const size_t at = name.rfind(marker);
    if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0)
        return false;
    const std::string rest = name.substr(at + marker.size());
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || rest.size() < dash + 7 ||
        (rest.size() > dash + 7 && rest[dash + 7] != '.'))
        return false;
    const fs::path path = fs::path(folder) / name;
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec)) && Abandoned(rest.substr(0, dash + 7), path);
}

void RemoveLeftovers(const std::string& folder) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsLeftover(folder, name))
            fs::remove(entry.path(), ec);
        else if (name.starts_with(SeriesPrefix) && entry.is_directory(ec) && !entry.is_symlink(ec) &&
                 Abandoned(name.substr(SeriesPrefix.size()), entry.path()))
            fs::remove_all(entry.path(), ec);
    }
    RemoveAbandonedRewrites(folder);
}

bool StageOutputs(Plan& plan, std::vector<Staged>& staged) {
    for (OutputFile& output : plan.outputs) {
        const Staged stage = IsImageSequence(output.path) ? CreateSeriesFolder(output.path)
                                                          : CreateTemporaryBeside(output.path);
        if (stage.temp.empty()) {
            std::fprintf(stderr, "Report.exe: cannot write in the folder of %s: %s\n", output.path.c_str(),
                         std::strerror(errno));
            RemoveAll(staged);
            return false;
        }
        staged.push_back(stage);
        output.target = stage.series ? stage.pattern : stage.temp;
    }
    return true;
}

void RemoveAll(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        std::error_code ec;
        if (s.series)
            fs::remove_all(s.temp, ec);
        else
            ::unlink(s.temp.c_str());
        if (s.lock >= 0)
            ::close(s.lock);
    }
}

void CommitSeriesSoFar(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        if (!s.series)
            continue;
        std::vector<bool> there;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(s.temp, ec)) {
            const long number = PictureNumber(entry.path().filename().string(), s.pattern);
            if (number >= 1 && number <= 10'000'000) {
                if (there.size() <= size_t(number))
                    there.resize(size_t(number) + 1, false);
                there[size_t(number)] = true;
            }
        }
        long last = 0;
        while (size_t(last + 1) < there.size() && there[size_t(last + 1)])
            ++last;
        MoveSeries(s, last);
    }
    RemoveAll(staged);
}

bool AllWritten(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        std::error_code ec;
        const fs::path folder = s.series ? fs::path(s.final) : fs::path(s.final).parent_path();
        if (!fs::exists(s.temp, ec)) {
            // Something removed what was being written, or its whole folder.
            if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, ec))
                std::fprintf(stderr, "Report.exe: the folder %s was removed while %s was being written\n",
                             folder.c_str(), s.final.c_str());
            else
                std::fprintf(stderr, "Report.exe: %s was removed while it was being written\n",
                             s.temp.c_str());
            return false;
        }
        const bool empty = s.series ? fs::is_empty(s.temp, ec) : fs::file_size(s.temp, ec) == 0;
        if (empty || ec) {
            std::fprintf(stderr, "Report.exe: ffmpeg wrote nothing to %s\n", s.final.c_str());
            return false;
        }
    }
    return true;
}

void SayWhenTheDiskIsFull(const std::vector<Staged>& staged) {
    uintmax_t largest = 0;
    for (const Staged& s : staged) {
        std::error_code ec;
        if (!s.series)
            largest = std::max(largest, uintmax_t(fs::file_size(s.temp, ec) * !ec));
    }
    for (const Staged& s : staged) {
        const fs::path folder = s.series ? fs::path(s.final) : fs::path(s.final).parent_path();
        std::error_code ec;
        const fs::space_info space = fs::space(folder.empty() ? fs::path(".") : folder, ec);
        // Less room than a copy of the largest output takes, or than a
        // megabyte: what ran out may well be the room.
        if (!ec && space.available < std::max<uintmax_t>(largest, uintmax_t(1) << 20)) {
            std::fprintf(stderr, "Report.exe: No space left on device: the disk of %s has %ju KB free\n",
                         folder.c_str(), space.available / 1024);
            return;
        }
    }
}

int CommitAll(const std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
        if (s.series)
            continue;
        if (!Flush(s.temp)) {
            std::fprintf(stderr, "Report.exe: cannot write %s: %s\n", s.final.c_str(), std::strerror(errno));
            RemoveAll(staged);
            return 1;
        }
    }
    // A stop asked for until here still leaves the earlier files as they
    // were, and keeps a series' whole pictures, as any stop does.
    if (const int sig = StopSignal(); sig != 0) {
        CommitSeriesSoFar(staged);
        return 128 + sig;
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (staged[i].series) {
            if (!MoveSeries(staged[i], -1)) {
                RemoveAll({staged.begin() + long(i), staged.end()});
                return 1;
            }
            std::error_code ec;
            fs::remove_all(staged[i].temp, ec);
            if (staged[i].lock >= 0)
                ::close(staged[i].lock);
            continue;
        }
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

int AbandonStaged(const std::vector<Staged>& staged, int code) {
    if (StopSignal() != 0)
        code = 128 + StopSignal();
    else
        SayWhenTheDiskIsFull(staged);
    RemoveAll(staged);
    return code;
}

int CommitWhole(const std::vector<Staged>& staged) {
    if (StopSignal() != 0 || !AllWritten(staged))
        return AbandonStaged(staged, 1);
    return CommitAll(staged);
}

int CommitWhole(const std::vector<Staged>& staged, ProgressFile& progress) {
    const int committed = CommitWhole(staged);
    if (committed == 0)
        progress.finish();
    return committed;
}

} // namespace converter
