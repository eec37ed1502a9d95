#include "Shortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace converter {

bool IsPlainCommand(const Plan& plan, const std::vector<std::string>& outputOptions) {
    return plan.inputs.size() == 1 && plan.inputs.front().isFile && !plan.inputs.front().concatList &&
           plan.inputs.front().options.empty() && plan.outputs.size() == 1 &&
           plan.outputs.front().options.words() == outputOptions && plan.trailing.empty();
}

bool IsPlainSecondsSeries(const Plan& plan) {
    return plan.secondsSeries && IsPlainCommand(plan, {"-vf", "fps=1:round=up"});
}

bool IsPlainGif(const Plan& plan) {
    return plan.gifs.size() == 1 &&
           IsPlainCommand(plan, {"-vf", GifFilter(plan.gifs.front().size), "-loop", "0"});
}

namespace {
// Seconds of a time as ffmpeg reads it: "12.5", "00:00:12.5" or "0:12".
bool TimeSeconds(const std::string& text, double& seconds) {
    double total = 0;
    size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const size_t colon = text.find(':', start);
        double value = 0;
        if (!ParseSeconds(NormaliseTime(text.substr(start, colon - start)), value) || value < 0)
            return false;
        total = total * 60 + value;
        if (colon == std::string::npos) {
            seconds = total;
            return true;
        }
        start = colon + 1;
    }
    return false;
}
} // namespace

std::optional<OnePicture> OnePictureOf(const Plan& plan) {
    if (plan.inputs.size() != 1 || plan.outputs.size() != 1 || !plan.inputs.front().isFile ||
        plan.inputs.front().concatList || !plan.trailing.empty() ||
        IsImageSequence(plan.outputs.front().path))
        return std::nullopt;
    const std::string ext = Extension(plan.outputs.front().path);
    if (ext != ".jpg" && ext != ".jpeg")
        return std::nullopt;
    const std::vector<std::string>& in = plan.inputs.front().options.words();
    const std::vector<std::string>& out = plan.outputs.front().options.words();
    OnePicture picture;
    picture.input = plan.inputs.front().opens();
    if (!plan.stills.empty()) {
        // The plain still: its moment before the input.
        if (!(in.empty() || (in.size() == 2 && in[0] == "-ss" && ParseSeconds(in[1], picture.seconds))) ||
            out != std::vector<std::string>{"-frames:v", "1", "-update", "1", "-q:v", "2", "-vf", EvenCrop})
            return std::nullopt;
        picture.quality = 2;
        picture.still = true;
        return picture;
    }
    // The plain preview frame: its moment after the input, and one picture.
    if (!in.empty() || out.size() != 8 || out[0] != "-ss" || !TimeSeconds(out[1], picture.seconds) ||
        out[2] != "-t" || out[4] != "-f" || out[5] != "mjpeg" || out[6] != "-frames:v" || out[7] != "1")
        return std::nullopt;
    // The frame the program reads, at the quality of a still.
    picture.quality = 2;
    return picture;
}

bool ReadsInputWhole(const Plan& plan, const std::vector<std::string>& args) {
    return plan.fileInputs().size() == 1 && plan.concatLists().empty() && plan.limitSeconds == 0 &&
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
    plan.inputs.front().options.add({"-skip_frame", "nokey"});
    plan.outputs.front().options.add({"-frames:v", std::to_string(seconds)});
}

Split SplitSeconds(Plan& plan, const std::vector<double>& keyframes, double duration, double start) {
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
    Plan rest = plan;
    Options& output = rest.outputs.front().options;
    if (!output.has("-vf") || output.value("-vf").empty())
        return {};
    char time[32];
    // The second starts decoding at the keyframe (the last one before a time
    // just after it), keeps the input's times from its start, and drops what
    // would be shown before the keyframe.
    std::snprintf(time, sizeof time, "%.6f", at - 0.001);
    output.set("-vf", std::string("select=gte(t\\,") + time + ")," + output.value("-vf"));
    std::snprintf(time, sizeof time, "%.6f", at + 0.001);
    rest.inputs.front().options.add({"-copyts", "-start_at_zero", "-noaccurate_seek", "-ss", time});
    output.add({"-start_number", std::to_string(first + 1)});
    plan.outputs.front().options.add({"-frames:v", std::to_string(first)});
    return {std::move(rest), first};
}

void PipeFramesToEncoder(Plan& plan, const std::string& rate, const std::string& colour) {
    OutputFile& gif = plan.outputs[plan.gifs.front().output];
    // The output's own options, but those of the GIF file.
    for (const char* option : {"-loop", "-vf", "-f"})
        gif.options.remove(option);
    gif.options.add({"-an", "-sn", "-dn", "-vf", GifFramesFilter(plan.gifs.front().size, rate, colour), "-f",
                     "image2pipe", "-c:v", "ppm"});
    gif.target = "pipe:4";
    plan.trailing.clear();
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
    if (plan.outputs.size() != 1 || RateOf(rate) <= 0)
        return;
    Options& output = plan.outputs.front().options;
    if (!output.has("-vf"))
        return;
    // Each frame follows the one before by as much as its source did, or by
    // one frame of the output after a break; unchanged times otherwise.
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g", pauseSeconds);
    output.set("-vf", "setpts='if(eq(N,0),PTS,PREV_OUTPTS+if(gt(PTS-PREV_INPTS," + std::string(pause) +
                          "/TB),1/((" + rate + ")*TB),PTS-PREV_INPTS))'," + output.value("-vf"));
}

int ClipFrameStep(double averageRate) {
    constexpr double MostFramesASecond = 32;
    return averageRate > MostFramesASecond ? int(std::ceil(averageRate / MostFramesASecond)) : 1;
}

void ThinClipFrames(Plan& plan, double averageRate) {
    const int step = ClipFrameStep(averageRate);
    if (step <= 1)
        return;
    for (const ClipSource& clip : plan.livePhotoClips) {
        Options& options = plan.outputs[clip.output].options;
        if (options.has("-vf"))
            options.set("-vf", "select=not(mod(n\\," + std::to_string(step) + "))," + options.value("-vf"));
    }
}

void MapVideoStream(Plan& plan, int stream) {
    const auto names = [](const Options& options) { return options.has("-map"); };
    if (stream < 0 || plan.fileInputs().size() != 1 || plan.inputs.size() != 1 || plan.outputs.size() != 1 ||
        !plan.concatLists().empty() || names(plan.inputs.front().options) ||
        names(plan.outputs.front().options) ||
        std::find(plan.trailing.begin(), plan.trailing.end(), "-map") != plan.trailing.end())
        return;
    Options& output = plan.outputs.front().options;
    output.add({"-map", "0:" + std::to_string(stream)});
    const std::string ext = Extension(plan.outputs.front().path);
    if (ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".mkv")
        output.add({"-map", "0:a:0?"});
}

void ConvertColours(Plan& plan, const VideoColour& colour) {
    const std::string jpeg = SrgbFilter(colour, "yuvj420p");
    // A Live Photo's still keeps its source's Display P3, as an iPhone's
    // does, and says so in its colour profile: it is then the very frame of
    // its clip, which keeps it too. Its matrix is a JPEG's all the same.
    const bool p3 =
        !IsHighDynamicRange(colour) && (colour.primaries == "smpte432" || colour.primaries == "smpte431");
    VideoColour matrixAlone = colour;
    matrixAlone.primaries = "bt709";
    const std::string still = p3 ? SrgbFilter(matrixAlone, "yuvj420p") : jpeg;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        OutputFile& output = plan.outputs[i];
        const std::string ext = Extension(output.path);
        if (ext != ".jpg" && ext != ".jpeg")
            continue;
        const bool isStill = std::any_of(plan.stills.begin(), plan.stills.end(),
                                         [i](const StillSource& s) { return s.output == i; });
        if (isStill && p3)
            plan.displayP3.push_back(i);
        const std::string filter = isStill ? still : jpeg;
        if (filter.empty())
            continue;
        const std::string own = output.options.value("-vf");
        output.options.set("-vf", own.empty() ? filter : own + "," + filter);
    }
    if (!IsHighDynamicRange(colour))
        return;
    // The clip as Apple's Live Photo movies are: 8-bit standard range.
    static const std::string phoneFormat = ",format=yuv420p|yuvj420p";
    for (const ClipSource& clip : plan.livePhotoClips) {
        Options& options = plan.outputs[clip.output].options;
        std::string filter = options.value("-vf");
        const size_t at = filter.rfind(phoneFormat);
        if (at == std::string::npos || at + phoneFormat.size() != filter.size())
            continue;
        options.set("-vf", filter.substr(0, at) + "," + SrgbFilter(colour, "yuv420p"));
        options.add({"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                     "-color_range", "tv"});
    }
}

} // namespace converter
