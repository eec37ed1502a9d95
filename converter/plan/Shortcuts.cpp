#include "Shortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace converter {

bool OneFileIntoOne(const Plan& plan) {
    return plan.inputs.size() == 1 && plan.inputs.front().isFile && !plan.inputs.front().concatList &&
           plan.inputs.front().options.empty() && plan.outputs.size() == 1 && plan.trailing.empty();
}

bool IsPlainSecondsSeries(const Plan& plan) {
    const SeriesOutput* series = plan.outputs.size() == 1 ? plan.outputs.front().as<SeriesOutput>() : nullptr;
    return series && series->everySecond && series->plain && OneFileIntoOne(plan);
}

bool IsPlainGif(const Plan& plan) {
    const GifOutput* gif = plan.outputs.size() == 1 ? plan.outputs.front().as<GifOutput>() : nullptr;
    return gif && gif->plain && OneFileIntoOne(plan);
}

std::optional<OnePicture> OnePictureOf(const Plan& plan) {
    if (plan.inputs.size() != 1 || plan.outputs.size() != 1 || !plan.inputs.front().isFile ||
        plan.inputs.front().concatList || !plan.trailing.empty())
        return std::nullopt;
    const InputFile& input = plan.inputs.front();
    const OutputFile& output = plan.outputs.front();
    OnePicture picture;
    picture.input = input.opens();
    // At the quality of a still, which the preview frame is read as too.
    picture.quality = 2;
    if (const StillOutput* still = output.as<StillOutput>()) {
        // The plain still: its moment before the input.
        const std::vector<std::string> asked = input.options.names();
        if (!still->plain || !(asked.empty() || (asked == std::vector<std::string>{"-ss"} &&
                                                 ParseSeconds(input.options.value("-ss"), picture.seconds))))
            return std::nullopt;
        picture.still = true;
        return picture;
    }
    // The plain preview frame: its moment after the input, and one picture.
    const PreviewOutput* preview = output.as<PreviewOutput>();
    if (!preview || !preview->plain || !input.options.empty())
        return std::nullopt;
    picture.seconds = preview->seconds;
    return picture;
}

bool ReadsInputWhole(const Plan& plan) {
    return plan.fileInputs().size() == 1 && plan.concatLists().empty() && plan.limitSeconds == 0 &&
           !plan.seeks;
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
    OutputFile& output = rest.outputs.front();
    if (output.filter.empty())
        return {};
    char time[32];
    // The second starts decoding at the keyframe (the last one before a time
    // just after it), keeps the input's times from its start, and drops what
    // would be shown before the keyframe.
    std::snprintf(time, sizeof time, "%.6f", at - 0.001);
    output.filter.prepend(FilterRole::Select, std::string("select=gte(t\\,") + time + ")");
    std::snprintf(time, sizeof time, "%.6f", at + 0.001);
    rest.inputs.front().options.add({"-copyts", "-start_at_zero", "-noaccurate_seek", "-ss", time});
    output.options.add({"-start_number", std::to_string(first + 1)});
    plan.outputs.front().options.add({"-frames:v", std::to_string(first)});
    return {std::move(rest), first};
}

void PipeFramesToEncoder(Plan& plan, const std::string& rate, const SrgbConversion& colour) {
    OutputFile& gif = plan.outputs[plan.outputsOf(OutputKind::Gif).front()];
    // The output's own options, but those of the GIF file.
    for (const char* option : {"-loop", "-vf", "-f"})
        gif.options.remove(option);
    gif.options.add({"-an", "-sn", "-dn", "-vf", "", "-f", "image2pipe", "-c:v", "ppm"});
    gif.setFilter(FilterRole::GifFrames, GifFramesFilter(gif.as<GifOutput>()->size, rate, colour));
    gif.target = "pipe:4";
    plan.trailing.clear();
}

std::vector<double> PacketTimesOf(const std::string& packetLines) {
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

std::string MeanFrameRate(const std::string& packetLines, double pauseSeconds) {
    return MeanFrameRate(PacketTimesOf(packetLines), pauseSeconds);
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
    const std::vector<double> times = PacketTimesOf(packetLines);
    double longest = 0;
    for (size_t k = 1; k < times.size(); ++k)
        longest = std::max(longest, times[k] - times[k - 1]);
    return longest;
}

void CloseTimeGaps(Plan& plan, const std::string& rate, double pauseSeconds) {
    if (plan.outputs.size() != 1 || RateOf(rate) <= 0)
        return;
    FilterChain& filter = plan.outputs.front().filter;
    if (filter.empty())
        return;
    // Each frame follows the one before by as much as its source did, or by
    // one frame of the output after a break; unchanged times otherwise.
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g", pauseSeconds);
    filter.prepend(FilterRole::Times, "setpts='if(eq(N,0),PTS,PREV_OUTPTS+if(gt(PTS-PREV_INPTS," +
                                          std::string(pause) + "/TB),1/((" + rate +
                                          ")*TB),PTS-PREV_INPTS))'");
}

int ClipFrameStep(double averageRate) {
    constexpr double MostFramesASecond = 32;
    return averageRate > MostFramesASecond ? int(std::ceil(averageRate / MostFramesASecond)) : 1;
}

void ThinClipFrames(Plan& plan, double averageRate) {
    const int step = ClipFrameStep(averageRate);
    if (step <= 1)
        return;
    for (const size_t clip : plan.outputsOf(OutputKind::Clip)) {
        FilterChain& filter = plan.outputs[clip].filter;
        if (!filter.empty())
            filter.prepend(FilterRole::Select, "select=not(mod(n\\," + std::to_string(step) + "))");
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

std::vector<size_t> ConvertColours(Plan& plan, const VideoColour& colour) {
    const std::string jpeg = SrgbFilter(colour, "yuvj420p");
    const bool p3 = KeepsDisplayP3(colour);
    VideoColour matrixAlone = colour;
    matrixAlone.primaries = "bt709";
    const std::string still = p3 ? SrgbFilter(matrixAlone, "yuvj420p") : jpeg;
    std::vector<size_t> displayP3;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        OutputFile& output = plan.outputs[i];
        const std::string ext = Extension(output.path);
        if (ext != ".jpg" && ext != ".jpeg")
            continue;
        const bool isStill = output.kind() == OutputKind::Still;
        if (isStill && p3)
            displayP3.push_back(i);
        const std::string filter = isStill ? still : jpeg;
        if (filter.empty())
            continue;
        if (output.filter.empty())
            output.options.set("-vf", "");
        output.filter.append(FilterRole::Colour, filter);
    }
    if (!IsHighDynamicRange(colour))
        return displayP3;
    // The clip as Apple's Live Photo movies are: 8-bit standard range.
    for (const size_t clip : plan.outputsOf(OutputKind::Clip)) {
        OutputFile& output = plan.outputs[clip];
        if (!output.filter.replaceLast(FilterRole::PhoneFormat, FilterRole::Colour,
                                       SrgbFilter(colour, "yuv420p")))
            continue;
        output.options.add({"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                            "-color_range", "tv"});
    }
    return displayP3;
}

bool KeepsDisplayP3(const VideoColour& colour) {
    // A Live Photo's still keeps its source's Display P3, as an iPhone's
    // does, and says so in its colour profile: it is then the very frame of
    // its clip, which keeps it too. Its matrix is a JPEG's all the same.
    return !IsHighDynamicRange(colour) && (colour.primaries == "smpte432" || colour.primaries == "smpte431");
}

} // namespace converter
