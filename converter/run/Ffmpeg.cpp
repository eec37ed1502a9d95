/*
 * Finds ffmpeg, asks ffprobe about a plan's input and runs the conversion itself while reporting
 * how far it has come. SummariseInput asks the pictures module first; only when that cannot answer
 * does it start ffprobe, through Ffprobe, and read the text with VideoTracksOf and string
 * searches. RunFfmpegWithProgress starts ffmpeg, feeds its reports and its read position into a
 * ProgressFile, and waits for it to end. Failures come back as empty strings, zeros or exit codes,
 * not as exceptions.
 */
#include "Ffmpeg.h"

#include "contract/WorkFolder.h"

#include "PicturesModuleClient.h"
#include "Spawn.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// The file type is checked as well because X_OK also succeeds on a directory that may be searched.
bool IsExecutable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A file whose reading is followed: its real path and its size.
struct WatchedFile {
    fs::path path;
    // 0 means there is nothing to follow; both ReadShare and the progress loop test for it.
    uintmax_t size = 0;
};

// Resolves links first, because the links in /proc/<pid>/fd show the real path and ReadShare
// compares the two as they stand.
WatchedFile Watch(const std::string& file) {
    std::error_code ec;
    WatchedFile watched{fs::canonical(file, ec), 0};
    if (!ec)
        watched.size = fs::file_size(watched.path, ec);
    // On an error file_size gives the largest possible number, so the whole result is dropped for
    // an empty one instead of being used as a size.
    return ec ? WatchedFile{} : watched;
}

// How far a process has read a file, from 0 to 1, or -1 when it has no such
// file open.
double ReadShare(pid_t pid, const WatchedFile& file) {
    // Also keeps the division below from dividing by zero. ProgressFile::takeInputShare ignores
    // the -1.
    if (file.size == 0)
        return -1;
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    // If the process has ended, the iterator starts at its end and the answer is -1.
    for (const fs::directory_entry& fd : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(fd.path(), ec) != file.path)
            continue;
        // The kernel keeps each descriptor's offset in fdinfo under the same number, on a "pos:"
        // line. With "pos: 25000000" and a file of 100000000 bytes the share is 0.25.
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

} // namespace

// An ffmpeg beside the running program wins over PATH, so a bundled one is used even where the
// system has its own.
std::string FindFfmpeg() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && IsExecutable(self.parent_path() / "ffmpeg"))
        return (self.parent_path() / "ffmpeg").string();
    const char* path = std::getenv("PATH");
    // The usual folders stand in only when PATH is not set at all; a PATH that is set but empty
    // names no folder, and nothing is found.
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/usr/bin::/bin", would mean the current folder to a shell; here
        // it is skipped.
        if (!dir.empty() && IsExecutable(fs::path(dir) / "ffmpeg"))
            return (fs::path(dir) / "ffmpeg").string();
    }
    return {};
}

std::string FfmpegOrSay() {
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty())
        std::fprintf(stderr, "Report.exe: ffmpeg was not found beside Report.exe or on PATH; "
                             "install it (Debian: apt-get install ffmpeg)\n");
    return ffmpeg;
}

// Runs ffprobe once and returns what it wrote, without the line ends at its close. The exit code
// is not looked at, so callers must cope with empty or partial text.
std::string Ffprobe(const std::string& ffmpeg, const Plan& plan, const std::string& entries,
                    const std::string& streams, const std::string& format) {
    const std::vector<std::string> files = plan.fileUrls();
    if (files.empty())
        return {};
    const std::string ffprobe = (fs::path(ffmpeg).parent_path() / "ffprobe").string();
    std::vector<std::string> args = {"-v",  "error", "-select_streams", streams, "-show_entries", entries,
                                     "-of", format};
    // The first file input, read by the same rules as ffmpeg reads it.
    for (const InputFile& input : plan.inputs) {
        if (!input.isFile)
            continue;
        if (input.concatList)
            args.insert(args.end(), {"-f", "concat", "-safe", "0"});
        // Options apply to the input named after them, so the format and the reading rules have to
        // stand before the file name pushed below.
        const std::vector<std::string> rules = ReadRules(input);
        args.insert(args.end(), rules.begin(), rules.end());
        break;
    }
    args.push_back(files.front());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    ChildDescriptors fds;
    fds.output = out[1];
    fds.quiet = true;
    // This process must close its own copy of the write end after the start, or the read loop
    // would never see the end of the output.
    const pid_t child = Spawn(ffprobe, args, fds);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    // Reads until ffprobe closes its end. A read cut short by a signal is tried again; if the
    // start failed, the loop is skipped and the text stays empty.
    for (ssize_t n; child > 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(out[0]);
    // Waited for only after reading: a child with more output than the pipe holds would block on
    // writing while this process blocked on waiting.
    if (child > 0)
        WaitForChild(child);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Each "index=" line opens a track and the lines after it fill that track, so the index has to
// come first. "index=0", "nb_frames=300", "index=1", "DISPOSITION:attached_pic=1" gives track 0
// with 300 frames and track 1 marked as a picture.
std::vector<VideoTrack> VideoTracksOf(const std::string& streamLines) {
    std::vector<VideoTrack> tracks;
    std::istringstream lines(streamLines);
    bool repeated = false; // a stream written again for another program
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "index") {
            const int index = std::atoi(value.c_str());
            // A repeated index adds no track, and its following fields are skipped too; otherwise
            // they would overwrite those of the last track added.
            repeated = std::any_of(tracks.begin(), tracks.end(),
                                   [&](const VideoTrack& t) { return t.index == index; });
            if (!repeated)
                tracks.push_back({index, 0, 0, false});
        } else if (tracks.empty() || repeated) {
            continue;
        } else if (key == "nb_frames") {
            tracks.back().frames = std::atoll(value.c_str());
        } else if (key == "duration") {
            const double seconds = std::strtod(value.c_str(), nullptr);
            // "N/A" parses as 0, so an unknown length and a senseless one both end up as 0.
            tracks.back().seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        } else if (key == "DISPOSITION:attached_pic") {
            tracks.back().picture = value == "1";
        }
    }
    return tracks;
}

// With rates "30/1,30000/1001" this gives "30/1" and averageRate gives "30000/1001". Text without
// a comma gives "" from both.
std::string InputSummary::baseRate() const {
    const size_t comma = rates.find(',');
    return comma == std::string::npos ? std::string() : rates.substr(0, comma);
}

std::string InputSummary::averageRate() const {
    const size_t comma = rates.find(',');
    return comma == std::string::npos ? std::string() : rates.substr(comma + 1);
}

std::string InputSummary::videoStreams() const {
    // A bare number selects by index among all of the file's streams, while "v:0" counts video
    // streams only.
    return videoStream >= 0 ? std::to_string(videoStream) : "v:0";
}

namespace {

// How long the movies of a concat list last together: the list's reader
// does not tell, so each is asked, the module first, then ffprobe.
double ListedSeconds(const std::string& ffmpeg, const std::string& list) {
    std::string text;
    try {
        const Bytes bytes = ReadBytes(list);
        text.assign(bytes.begin(), bytes.end());
    } catch (const FormatError&) {
        // A list that cannot be read has an unknown length, which InputSummary writes as 0.
        return 0;
    }
    double total = 0;
    for (std::string path : ConcatListPaths(text)) {
        // A relative path in a list is relative to the list's folder; a
        // movie inside a Motion Photo is named by its absolute URL.
        if (!path.empty() && path.front() != '/' && path.rfind("subfile,", 0) != 0)
            path = (fs::path(list).parent_path() / path).string();
        double seconds = 0;
        std::string rates;
        // The rates are asked for only because the call returns them; the length alone is used.
        if (!ProbeByModule(path, false, seconds, rates)) {
            Plan one;
            one.inputs.emplace_back().path = path;
            seconds = std::strtod(Ffprobe(ffmpeg, one, "format=duration").c_str(), nullptr);
        }
        // A movie of unknown length adds nothing, so 10 s, 5.5 s and an unknown one make 15.5.
        if (std::isfinite(seconds) && seconds > 0)
            total += seconds;
    }
    return total;
}

} // namespace

InputSummary SummariseInput(const std::string& ffmpeg, const Plan& plan) {
    const std::vector<std::string> files = plan.fileUrls();
    if (files.empty())
        return {};
    InputSummary summary;
    const bool list = !plan.concatLists().empty();
    // Both ways out go through this, so a concat list's length is the sum of its movies whichever
    // prober answered.
    const auto withListedSeconds = [&] {
        if (list)
            summary.seconds = ListedSeconds(ffmpeg, files.front());
        return summary;
    };
    // A failed probe leaves seconds and rates untouched, so the ffprobe path below starts from a
    // fresh summary.
    if (ProbeByModule(files.front(), list, summary.seconds, summary.rates)) {
        // "base,average;colour"
        const size_t semicolon = summary.rates.find(';');
        if (semicolon != std::string::npos) {
            summary.colour = ColourOfFields(summary.rates.substr(semicolon + 1));
            // "25/1,25/1;1080,bt709" has its semicolon at 9: the colour fields are taken from 10
            // on first, then the rates are cut to "25/1,25/1".
            summary.rates.resize(semicolon);
        }
        return withListedSeconds();
    }
    // Which video is the clip, when there are several.
    summary.videoStream = MovingTrack(
        VideoTracksOf(Ffprobe(ffmpeg, plan, "stream=index,nb_frames,duration:stream_disposition=attached_pic",
                              "v", "default=nw=1")));
    // ffprobe writes a stream again for each program it is in (MPEG-TS).
    summary.rates = Ffprobe(ffmpeg, plan, "stream=r_frame_rate,avg_frame_rate", summary.videoStreams());
    // Keeps the first line only; without a line end the whole text stays.
    summary.rates = summary.rates.substr(0, summary.rates.find_first_of("\r\n"));
    // "base,avg": a stream with side data (a turned one's display matrix)
    // has more fields after them.
    if (const size_t comma = summary.rates.find(','); comma != std::string::npos)
        summary.rates = summary.rates.substr(0, summary.rates.find(',', comma + 1));
    // Empty text or "N/A" parses as 0, which means unknown.
    summary.seconds = std::max(0.0, std::strtod(Ffprobe(ffmpeg, plan, "format=duration").c_str(), nullptr));
    // The colours, by name: ffprobe writes a stream's fields in an order of its own.
    std::string fields[5];
    const char* keys[5] = {"height=", "color_space=", "color_range=", "color_primaries=", "color_transfer="};
    std::istringstream lines(Ffprobe(ffmpeg, plan,
                                     "stream=height,color_space,color_range,color_primaries,color_transfer",
                                     summary.videoStreams(), "default=nw=1"));
    for (std::string line; std::getline(lines, line);) {
        // The first value found for a key is kept, so a stream written again for another program
        // changes nothing.
        for (int k = 0; k < 5; ++k) {
            if (line.rfind(keys[k], 0) == 0 && fields[k].empty())
                fields[k] = line.substr(std::strlen(keys[k]));
        }
    }
    // Missing fields stay as empty places between the commas, so the others keep their positions:
    // without a range it reads "1080,bt709,,bt709,bt709".
    summary.colour =
        ColourOfFields(fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3] + "," + fields[4]);
    return withListedSeconds();
}

// The whole text must be a number from 1 to 256: "8" gives 8, while "8x", "0" and "300" give 0,
// which sets no limit.
int ThreadBudget() {
    const char* text = std::getenv(quorvane::ThreadsVariable);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n >= 1 && n <= 256 ? int(n) : 0;
}

int RunFfmpegWithProgress(const std::string& ffmpeg, std::vector<std::string> args,
                          const std::vector<std::string>& helperArgs, ProgressFile& progress,
                          const std::string& wholeInput, int& framesFd) {
    // A share of the cores, where the program runs several converters at
    // once: for each input's decoder, the filters and the output's encoder.
    if (const int threads = ThreadBudget(); threads > 0 && args.size() > 1) {
        const std::string n = std::to_string(threads);
        // With 4 threads, "-i a.mp4 out.mp4" becomes "-filter_threads 4 -threads 4 -i a.mp4
        // -threads 4 out.mp4".
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-i") {
                args.insert(args.begin() + long(i), {"-threads", n});
                // The "-i" has moved two places on; stepping over the inserted pair keeps it from
                // being found again without end.
                i += 2;
            }
        }
        // The last argument is taken to be the output, and its options must stand before it.
        args.insert(args.end() - 1, {"-threads", n});
        args.insert(args.begin(), {"-filter_threads", n});
    }
    // If no pipe can be made, both ends stay -1 and ffmpeg runs without reports.
    int reports[2] = {-1, -1};
    if (progress.enabled() && ::pipe2(reports, O_CLOEXEC) == 0)
        args.insert(args.begin(), {"-progress", "pipe:3"});
    const auto closeFrames = [&] {
        if (framesFd >= 0)
            ::close(framesFd);
        // Set to -1 through the reference, so that the caller does not close the same number again
        // after it may have been reused.
        framesFd = -1;
    };
    pid_t helper = 0;
    if (!helperArgs.empty()) {
        helper = Spawn(ffmpeg, helperArgs);
        if (helper < 0) {
            closeFrames();
            return 126;
        }
    }
    ChildDescriptors fds;
    // Has to match the "pipe:3" in the arguments above.
    fds.third = reports[1];
    fds.fourth = framesFd;
    const pid_t child = Spawn(ffmpeg, args, fds);
    closeFrames();
    if (child < 0) {
        if (reports[0] >= 0) {
            ::close(reports[0]);
            ::close(reports[1]);
        }
        // A helper left running would have no partner, so it is stopped, then waited for so that
        // no zombie remains.
        if (helper > 0) {
            Stop(helper);
            WaitForChild(helper);
        }
        return 126;
    }
    if (reports[0] >= 0) {
        ::close(reports[1]);
        const WatchedFile input = wholeInput.empty() ? WatchedFile{} : Watch(wholeInput);
        std::string pending;
        char buffer[4096];
        while (true) {
            pollfd ready{reports[0], POLLIN, 0};
            // The wait ends after 250 ms even without a report, so the read position is still
            // sampled while ffmpeg writes nothing.
            const int polled = ::poll(&ready, 1, 250);
            if (input.size > 0)
                progress.takeInputShare(ReadShare(child, input));
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            const ssize_t n = polled < 0 ? -1 : ::read(reports[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 means that ffmpeg has closed its end, normally by exiting.
            if (n <= 0)
                break;
            pending.append(buffer, size_t(n));
            // Only whole lines are handed on. After "out_time_us=1500000\nprog" the first line is
            // taken and "prog" waits for the next read.
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                progress.takeLine(pending.substr(0, end));
        }
        ::close(reports[0]);
    }
    int code = WaitForChild(child);
    if (helper > 0) {
        const int helperCode = WaitForChild(helper);
        // The helper's code counts only when the main ffmpeg succeeded: 0 and 1 give 1, while 2
        // and 1 give 2.
        if (code == 0)
            code = helperCode;
    }
    return code;
}

} // namespace converter
