#include "Shortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace converter {

bool IsPlainCommand(const Plan& plan, const std::vector<std::string>& outputOptions) {
    if (plan.fileInputs.size() != 1 || plan.inputs.size() != 1 || plan.outputs.size() != 1 ||
        !plan.concatLists.empty())
        return false;
    std::vector<std::string> plain = FfmpegPreamble;
    plain.insert(plain.end(), {"-i", plan.fileInputs.front()});
    plain.insert(plain.end(), outputOptions.begin(), outputOptions.end());
    plain.push_back(plan.ffmpegArgs[plan.outputArgs.front()]);
    return plan.ffmpegArgs == plain;
}

bool IsPlainSecondsSeries(const Plan& plan) {
    return plan.secondsSeries && IsPlainCommand(plan, {"-vf", "fps=1:round=up"});
}

bool IsPlainGif(const Plan& plan) {
    return plan.gifs.size() == 1 &&
           IsPlainCommand(plan, {"-filter_complex", GifFilter(plan.gifs.front().size), "-loop", "0"});
}

bool ReadsInputWhole(const Plan& plan, const std::vector<std::string>& args) {
    return plan.fileInputs.size() == 1 && plan.concatLists.empty() && plan.limitSeconds == 0 &&
           std::find(args.begin(), args.end(), "-ss") == args.end();
}

std::vector<double> KeyframeTimesOf(const std::string& packetLines) {
    std::vector<double> keyframes;
    std::istringstream packets(packetLines);
    for (std::string line; std::getline(packets, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos)
            continue;
        keyframes.push_back(std::strtod(line.c_str(), nullptr));
    }
    return keyframes;
}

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

void DecodeKeyframesOnly(Plan& plan, long seconds) {
    const auto input = std::find(plan.ffmpegArgs.begin(), plan.ffmpegArgs.end(), "-i");
    plan.ffmpegArgs.insert(input, {"-skip_frame", "nokey"});
    plan.ffmpegArgs.insert(plan.ffmpegArgs.end() - 1, {"-frames:v", std::to_string(seconds)});
}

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

void PipeFramesToEncoder(Plan& plan, const std::string& rate) {
    const Plan::GifOutput& gif = plan.gifs.front();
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
    const std::string size = gif.size;
    plan.ffmpegArgs.resize(gif.optionsBegin);
    plan.ffmpegArgs.insert(plan.ffmpegArgs.end(), options.begin(), options.end());
    plan.ffmpegArgs.insert(plan.ffmpegArgs.end(), {"-an", "-sn", "-dn", "-vf", GifFramesFilter(size, rate),
                                                   "-f", "image2pipe", "-c:v", "ppm", "pipe:4"});
    plan.outputArgs.front() = plan.ffmpegArgs.size() - 1;
}

namespace {
// The packets' times in ffprobe's lines, in order; lines without one pass.
std::vector<double> PacketTimes(const std::string& packetLines) {
    std::vector<double> times;
    std::istringstream packets(packetLines);
    for (std::string line; std::getline(packets, line);) {
        char* end = nullptr;
        const double at = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && std::isfinite(at))
            times.push_back(at);
    }
    std::sort(times.begin(), times.end());
    return times;
}
} // namespace

std::string MeanFrameRate(const std::string& packetLines, double pauseSeconds) {
    return MeanFrameRate(PacketTimes(packetLines), pauseSeconds);
}

std::string MeanFrameRate(std::vector<double> times, double pauseSeconds) {
    std::sort(times.begin(), times.end());
    double span = 0;
    for (size_t k = 1; k < times.size(); ++k) {
        if (times[k] - times[k - 1] <= pauseSeconds)
            span += times[k] - times[k - 1];
    }
    if (times.size() < 2 || span <= 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", double(times.size() - 1) / span);
    return text;
}

double LongestGap(const std::string& packetLines) {
    const std::vector<double> times = PacketTimes(packetLines);
    double longest = 0;
    for (size_t k = 1; k < times.size(); ++k)
        longest = std::max(longest, times[k] - times[k - 1]);
    return longest;
}

void CloseTimeGaps(Plan& plan, const std::string& rate, double pauseSeconds) {
    if (plan.outputArgs.size() != 1 || RateOf(rate) <= 0)
        return;
    const auto output = plan.ffmpegArgs.begin() + long(plan.outputArgs.front());
    auto vf = std::find(plan.ffmpegArgs.begin(), output, "-vf");
    if (vf == output || vf + 1 == output)
        return;
    // Each frame follows the one before by as much as its source did, or by
    // one frame of the output after a break; unchanged times otherwise.
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g", pauseSeconds);
    *(vf + 1) = "setpts='if(eq(N,0),PTS,PREV_OUTPTS+if(gt(PTS-PREV_INPTS," + std::string(pause) +
                "/TB),1/((" + rate + ")*TB),PTS-PREV_INPTS))'," + *(vf + 1);
}

void MapVideoStream(Plan& plan, int stream) {
    if (stream < 0 || plan.fileInputs.size() != 1 || plan.inputs.size() != 1 || plan.outputs.size() != 1 ||
        !plan.concatLists.empty() ||
        std::find(plan.ffmpegArgs.begin(), plan.ffmpegArgs.end(), "-map") != plan.ffmpegArgs.end())
        return;
    std::vector<std::string> map = {"-map", "0:" + std::to_string(stream)};
    const std::string ext = Extension(plan.outputs.front());
    if (ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".mkv")
        map.insert(map.end(), {"-map", "0:a:0?"});
    size_t& output = plan.outputArgs.front();
    plan.ffmpegArgs.insert(plan.ffmpegArgs.begin() + long(output), map.begin(), map.end());
    output += map.size();
}

} // namespace converter
