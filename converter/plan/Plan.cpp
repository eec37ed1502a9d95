#include "Plan.h"

#include "PixelCount.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace converter {

namespace {

// Options of an input or output that stand alone; every other option takes
// a value. The global flags (-y, -n, ...) are taken apart before these.
const std::set<std::string> Flags = {
    "-an", "-vn", "-sn", "-dn", "-shortest", "-re", "-copyts", "-accurate_seek", "-noaccurate_seek"};

struct Group {
    std::vector<std::string> options; // pairs and flags, in order
    std::string path;
    bool isInput = false;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The value of an option in a group, or "" when absent.
std::string ValueOf(const Group& g, const std::string& option) {
    for (size_t i = 0; i + 1 < g.options.size(); ++i) {
        if (g.options[i] == option)
            return g.options[i + 1];
    }
    return {};
}

bool Has(const Group& g, const std::string& option) {
    return std::find(g.options.begin(), g.options.end(), option) != g.options.end();
}

// Removes an option and its value.
void Remove(Group& g, const std::string& option) {
    for (size_t i = 0; i < g.options.size();) {
        if (g.options[i] == option && !Flags.count(option) && i + 1 < g.options.size())
            g.options.erase(g.options.begin() + long(i), g.options.begin() + long(i) + 2);
        else
            ++i;
    }
}

void NormaliseTimes(Group& g) {
    for (size_t i = 0; i + 1 < g.options.size(); ++i) {
        const std::string& o = g.options[i];
        if (o == "-ss" || o == "-t" || o == "-to")
            g.options[i + 1] = NormaliseTime(g.options[i + 1]);
    }
}

} // namespace

bool IsPixelSize(const std::string& size) {
    const size_t x = size.find('x');
    return x != std::string::npos && quorvane::IsPixelCountText(std::string_view(size).substr(0, x)) &&
           quorvane::IsPixelCountText(std::string_view(size).substr(x + 1));
}

bool IsImageSequence(const std::string& fullPath) {
    // ffmpeg's image sequence pattern, %d or %0Nd, in the file's name: a
    // folder's name may hold anything.
    const size_t slash = fullPath.find_last_of('/');
    const std::string path = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    for (size_t i = path.find('%'); i != std::string::npos; i = path.find('%', i + 1)) {
        size_t j = i + 1;
        while (j < path.size() && std::isdigit(static_cast<unsigned char>(path[j])))
            ++j;
        if (j < path.size() && path[j] == 'd')
            return true;
    }
    return false;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot));
}

bool ParseSeconds(const std::string& text, double& seconds) {
    if (text.empty())
        return false;
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && text.find_first_of("xXnN") == std::string::npos;
}

std::string NormaliseTime(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return text;
    std::string t = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // The program writes times with the user's decimal separator.
    if (t.find(':') == std::string::npos)
        std::replace(t.begin(), t.end(), ',', '.');
    return t;
}

double RateOf(const std::string& text) {
    const size_t slash = text.find('/');
    const double n = std::strtod(text.c_str(), nullptr);
    const double d = slash == std::string::npos ? 1 : std::strtod(text.c_str() + slash + 1, nullptr);
    return d > 0 && n > 0 ? n / d : 0;
}

std::string GifFrameRate(const std::string& avgRate, const std::string& baseRate) {
    const double average = RateOf(avgRate);
    const double base = RateOf(baseRate);
    if (average <= 0)
        return {};
    const bool variable = base > 0 && std::abs(base - average) > 0.01 * average;
    if (average <= 50 && !variable)
        return {};
    double rate = average;
    while (rate > 50)
        rate /= 2;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

namespace {
// "scale=W:H:flags=lanczos," for a size "WxH", or "" for none.
std::string ScaleFilter(const std::string& size) {
    if (size.empty())
        return {};
    std::string s = size;
    std::replace(s.begin(), s.end(), 'x', ':');
    return "scale=" + s + ":flags=lanczos,";
}
} // namespace

std::string GifFilter(const std::string& size, const std::string& rate) {
    // Used when a GIF is made beside other outputs, by ffmpeg alone: one
    // palette of all 256 colours made from every pixel of the clip, and
    // ordered (Bayer) dithering, which does not shimmer from frame to frame.
    const std::string scale = ScaleFilter(size);
    const std::string frames = rate.empty() ? std::string() : "fps=" + rate + ",";
    return frames + scale +
           "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p];"
           "[b][p]paletteuse=dither=bayer:bayer_scale=4:diff_mode=rectangle";
}

std::string GifFramesFilter(const std::string& size, const std::string& rate) {
    return "fps=" + rate + "," + ScaleFilter(size) + "format=rgb24";
}

std::vector<std::string> ConcatListPaths(const std::string& listText) {
    std::vector<std::string> paths;
    size_t pos = 0;
    while (pos < listText.size()) {
        size_t eol = listText.find('\n', pos);
        if (eol == std::string::npos)
            eol = listText.size();
        std::string line = listText.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 4, "file") != 0)
            continue;
        size_t i = line.find_first_not_of(" \t", start + 4);
        if (i == std::string::npos || i == start + 4)
            continue;
        // ffmpeg's token rules: quotes group, a backslash outside quotes escapes.
        std::string path;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\'') {
                const size_t close = line.find('\'', i + 1);
                if (close == std::string::npos) {
                    path += line.substr(i + 1);
                    break;
                }
                path += line.substr(i + 1, close - i - 1);
                i = close;
            } else if (c == '\\' && i + 1 < line.size()) {
                path += line[++i];
            } else if (c == ' ' || c == '\t') {
                break;
            } else {
                path += c;
            }
        }
        paths.push_back(path);
    }
    return paths;
}

const std::vector<std::string> FfmpegPreamble = {"-hide_banner", "-nostdin", "-nostats",
                                                 "-loglevel",    "error",    "-y"};

namespace {
// The picture's even part: H.264 in 4:2:0 takes even sizes alone.
const std::string EvenCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";
} // namespace

Plan PlanConversion(const std::vector<std::string>& args) {
    // Split into groups: each input or output file with the options before it.
    std::vector<Group> groups;
    Group current;
    std::vector<std::string> globals;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-i" && i + 1 < args.size()) {
            current.path = args[++i];
            current.isInput = true;
            groups.push_back(current);
            current = Group{};
        } else if (a == "-y" || a == "-n" || a == "-nostdin" || a == "-hide_banner" || a == "-nostats" ||
                   a == "-stats") {
            globals.push_back(a);
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            current.options.push_back(a);
            if (!Flags.count(a) && i + 1 < args.size())
                current.options.push_back(args[++i]);
        } else {
            current.path = a;
            groups.push_back(current);
            current = Group{};
        }
    }

    Plan plan;
    // ffmpeg always overwrites; "-n" is kept by refusing before ffmpeg runs.
    plan.ffmpegArgs = FfmpegPreamble;
    plan.noOverwrite = std::find(globals.begin(), globals.end(), "-n") != globals.end();

    bool anyInputClipTimes = false;
    // The last input, its asked-for start, and where its -ss value and its
    // path land in ffmpegArgs.
    std::string lastInput;
    double lastStart = 0;
    long lastSeekArg = -1;
    long lastInputArg = -1;
    for (Group& g : groups) {
        NormaliseTimes(g);
        if (double limit = 0; ParseSeconds(ValueOf(g, "-t"), limit) && limit > 0 &&
                              (plan.limitSeconds == 0 || limit < plan.limitSeconds))
            plan.limitSeconds = limit;
        for (const char* option : {"-t", "-to"}) {
            double seconds = 0;
            if (ParseSeconds(ValueOf(g, option), seconds) && seconds <= 0 && plan.refusal.empty())
                plan.refusal =
                    std::string("the duration is not positive (") + option + " " + ValueOf(g, option) + ")";
        }
        if (const std::string size = ValueOf(g, "-s");
            Has(g, "-s") && !IsPixelSize(size) && plan.refusal.empty())
            plan.refusal = "the size " + size + " is not a width and a height in whole pixels, as in 240x320";
        if (g.isInput) {
            double start = 0;
            if (!ParseSeconds(ValueOf(g, "-ss"), start))
                start = 0;
            if (start < 0)
                Remove(g, "-ss"); // a clip that would start before the video starts at its beginning
            lastInput = g.path;
            lastStart = start;
            lastSeekArg = -1;
            for (size_t k = 0; k + 1 < g.options.size(); ++k) {
                if (g.options[k] == "-ss")
                    lastSeekArg = long(plan.ffmpegArgs.size() + k + 1);
            }
            lastInputArg = long(plan.ffmpegArgs.size() + g.options.size() + 1);
            if (ValueOf(g, "-f") == "concat") {
                if (!Has(g, "-safe")) {
                    g.options.push_back("-safe");
                    g.options.push_back("0");
                }
                plan.concatLists.push_back(g.path);
            }
            if (Has(g, "-t"))
                anyInputClipTimes = true;
            plan.inputs.push_back(g.path);
            if (ValueOf(g, "-f") != "lavfi" && g.path != "-" && g.path.find("://") == std::string::npos)
                plan.fileInputs.push_back(g.path);
        } else {
            const std::string ext = Extension(g.path);
            const bool filtered = Has(g, "-vf") || Has(g, "-filter_complex") || Has(g, "-filter:v");
            if (ext == ".gif" && !filtered) {
                const std::string size = ValueOf(g, "-s");
                Remove(g, "-s");
                g.options.push_back("-filter_complex");
                g.options.push_back(GifFilter(size));
                int loop = 0;
                if (Has(g, "-loop"))
                    loop = std::atoi(ValueOf(g, "-loop").c_str());
                plan.gifs.push_back(
                    {plan.ffmpegArgs.size(), plan.ffmpegArgs.size() + g.options.size() - 1, size, loop});
                if (!Has(g, "-loop")) {
                    g.options.push_back("-loop");
                    g.options.push_back("0");
                }
            } else if ((ext == ".jpg" || ext == ".jpeg") && !Has(g, "-f")) {
                if (IsImageSequence(g.path)) {
                    // One picture a second, numbered from 1 without gaps, file
                    // k+1 the frame on the screen at k s: rounding each frame's
                    // time up to the next slot makes the frame at (or last
                    // before) k s the last one in slot k, which the fps filter keeps.
                    const std::string rate = ValueOf(g, "-r");
                    if (!rate.empty() && !filtered) {
                        Remove(g, "-r");
                        g.options.push_back("-vf");
                        g.options.push_back("fps=" + rate + ":round=up");
                        plan.secondsSeries = rate == "1";
                    }
                } else if (!Has(g, "-vframes") && !Has(g, "-frames:v")) {
                    g.options.push_back("-frames:v");
                    g.options.push_back("1");
                    g.options.push_back("-update");
                    g.options.push_back("1");
                    // The picture the user sees most: at high quality, not
                    // at the JPEG encoder's default, and at its clip's size.
                    if (!Has(g, "-q:v") && !Has(g, "-qscale:v")) {
                        g.options.push_back("-q:v");
                        g.options.push_back("2");
                    }
                    if (!filtered) {
                        g.options.push_back("-vf");
                        g.options.push_back(EvenCrop);
                    }
                    plan.stills.push_back(
                        {g.path, g.path, lastInput, std::max(lastStart, 0.0), lastSeekArg, lastInputArg});
                }
            } else if (ext == ".mov" && plan.concatLists.empty() && anyInputClipTimes) {
                plan.livePhotoClips.push_back({g.path, g.path, lastInput, lastStart});
                // A Live Photo's clip keeps its source's look: x264's default
                // quality (CRF 23) smooths away grain and fine detail.
                if (!Has(g, "-crf") && !Has(g, "-c:v") && !Has(g, "-vcodec") && !Has(g, "-b:v") &&
                    !Has(g, "-q:v")) {
                    g.options.push_back("-crf");
                    g.options.push_back("20");
                }
                // And it is 8-bit 4:2:0, the only H.264 that phones play: a
                // 10-bit or 4:4:4 source would give a High 10 or High 4:4:4
                // clip. A full-range source stays full-range. An odd width or
                // height, which the encoder refuses, loses its last column or
                // row.
                if (!filtered && !Has(g, "-pix_fmt")) {
                    g.options.push_back("-vf");
                    g.options.push_back(EvenCrop + ",format=yuv420p|yuvj420p");
                }
            }
            // In a picture series, ffmpeg reads every % of the whole path as
            // a pattern; one in a folder's name stands for itself.
            if (IsImageSequence(g.path)) {
                const size_t slash = g.path.find_last_of('/');
                if (slash != std::string::npos) {
                    std::string folder;
                    for (const char c : g.path.substr(0, slash))
                        folder += c == '%' ? std::string("%%") : std::string(1, c);
                    g.path = folder + g.path.substr(slash);
                }
            }
            plan.outputs.push_back(g.path);
            plan.outputArgs.push_back(plan.ffmpegArgs.size() + g.options.size());
        }
        for (const std::string& o : g.options)
            plan.ffmpegArgs.push_back(o);
        if (g.isInput)
            plan.ffmpegArgs.push_back("-i");
        plan.ffmpegArgs.push_back(g.path);
    }
    // Options after the last file have nothing to apply to; ffmpeg warns and ignores them.
    for (const std::string& o : current.options)
        plan.ffmpegArgs.push_back(o);
    return plan;
}

} // namespace converter
