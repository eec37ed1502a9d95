#include "Plan.h"

#include "contract/InputFormats.h"
#include "contract/PixelCount.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace converter {

namespace {

// Options of an input or output that stand alone; every other option takes
// a value. The global flags (-y, -n, ...) are taken apart before these.
const std::set<std::string> Flags = {
    "-an", "-vn", "-sn", "-dn", "-shortest", "-re", "-copyts", "-accurate_seek", "-noaccurate_seek"};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void NormaliseTimes(Options& options) {
    std::vector<std::string> words = options.words();
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "-ss" || words[i] == "-t" || words[i] == "-to")
            words[i + 1] = NormaliseTime(words[i + 1]);
    }
    options = Options(std::move(words));
}

} // namespace

bool Options::has(const std::string& option) const {
    return std::find(m_words.begin(), m_words.end(), option) != m_words.end();
}

std::string Options::value(const std::string& option) const {
    for (size_t i = 0; i + 1 < m_words.size(); ++i) {
        if (m_words[i] == option)
            return m_words[i + 1];
    }
    return {};
}

void Options::add(std::initializer_list<std::string> words) {
    m_words.insert(m_words.end(), words);
}

void Options::set(const std::string& option, const std::string& value) {
    for (size_t i = 0; i + 1 < m_words.size(); ++i) {
        if (m_words[i] == option) {
            m_words[i + 1] = value;
            return;
        }
    }
    add({option, value});
}

void Options::remove(const std::string& option) {
    for (size_t i = 0; i < m_words.size();) {
        if (m_words[i] == option && !Flags.count(option) && i + 1 < m_words.size())
            m_words.erase(m_words.begin() + long(i), m_words.begin() + long(i) + 2);
        else
            ++i;
    }
}

std::string InputFile::opens() const {
    if (!url.empty())
        return url;
    // ffmpeg takes what comes before a colon, before any slash, for a protocol.
    const size_t colon = path.find(':');
    if (isFile && colon != std::string::npos && path.find('/') > colon)
        return "file:" + path;
    return path;
}

std::vector<std::string> Options::names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < m_words.size(); i += Flags.count(m_words[i]) ? 1 : 2)
        names.push_back(m_words[i]);
    return names;
}

void FilterChain::append(FilterRole role, std::string text) {
    m_pieces.push_back({role, std::move(text)});
}

void FilterChain::prepend(FilterRole role, std::string text) {
    m_pieces.insert(m_pieces.begin(), {role, std::move(text)});
}

bool FilterChain::replaceLast(FilterRole role, FilterRole by, std::string text) {
    if (m_pieces.empty() || m_pieces.back().role != role)
        return false;
    m_pieces.back() = {by, std::move(text)};
    return true;
}

std::string FilterChain::text() const {
    std::string text;
    for (const Piece& piece : m_pieces)
        text += (text.empty() ? "" : ",") + piece.text;
    return text;
}

void OutputFile::setFilter(FilterRole role, std::string text) {
    filter = FilterChain();
    filter.append(role, std::move(text));
    options.set("-vf", "");
}

std::vector<size_t> Plan::outputsOf(OutputKind kind) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].kind() == kind)
            found.push_back(i);
    }
    return found;
}

std::vector<std::string> Plan::fileInputs() const {
    std::vector<std::string> files;
    for (const InputFile& input : inputs) {
        if (input.isFile)
            files.push_back(input.path);
    }
    return files;
}

std::vector<std::string> Plan::fileUrls() const {
    std::vector<std::string> urls;
    for (const InputFile& input : inputs) {
        if (input.isFile)
            urls.push_back(input.opens());
    }
    return urls;
}

std::vector<std::string> Plan::concatLists() const {
    std::vector<std::string> lists;
    for (const InputFile& input : inputs) {
        if (input.concatList)
            lists.push_back(input.path);
    }
    return lists;
}

std::vector<std::string> Plan::outputPaths() const {
    std::vector<std::string> paths;
    for (const OutputFile& output : outputs)
        paths.push_back(output.path);
    return paths;
}

bool IsPixelSize(const std::string& size) {
    const size_t x = size.find('x');
    return x != std::string::npos && quorvane::IsPixelCountText(std::string_view(size).substr(0, x)) &&
           quorvane::IsPixelCountText(std::string_view(size).substr(x + 1));
}

bool IsImageSequence(const std::string& fullPath) {
    // Only ffmpeg's picture writer reads a pattern: a GIF or a movie named
    // "50%discount" is that one file.
    static const std::set<std::string> pictures = {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff",
                                                   ".ppm", ".pgm",  ".pbm", ".pam", ".tga", ".j2k",
                                                   ".jp2", ".jxl",  ".qoi", ".dpx", ".sgi", ".pcx"};
    if (!pictures.count(Extension(fullPath)))
        return false;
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

namespace {
// The size asked for and the colours' conversion: one scaler where the
// conversion is the matrix alone ("scale=in_color_matrix=..."), as the
// pictures module makes its frames; else the size, then the conversion.
std::string SizedColour(const std::string& size, const SrgbConversion& colour) {
    const std::string scale = ScaleFilter(size);
    if (colour.empty())
        return scale;
    if (scale.empty() || colour.scaleOptions.empty())
        return scale + colour.text() + ",";
    std::string sized = scale.substr(0, scale.size() - 1) + ":" + colour.scaleOptions + ",";
    for (const std::string& step : colour.chain)
        sized += step + ",";
    return sized;
}
} // namespace

std::string GifFilter(const std::string& size, const std::string& rate, const SrgbConversion& colour) {
    // Used when a GIF is made beside other outputs, by ffmpeg alone: one
    // palette of all 256 colours made from every pixel of the clip, and
    // ordered (Bayer) dithering, which does not shimmer from frame to frame.
    const std::string frames = rate.empty() ? std::string() : "fps=" + rate + ",";
    return frames + SizedColour(size, colour) +
           "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p];"
           "[b][p]paletteuse=dither=bayer:bayer_scale=4:diff_mode=rectangle";
}

std::string GifFramesFilter(const std::string& size, const std::string& rate, const SrgbConversion& colour) {
    const std::string frames = "fps=" + rate + "," + SizedColour(size, colour);
    // The conversion ends in the frames' format already.
    return colour.empty() ? frames + "format=rgb24" : frames.substr(0, frames.size() - 1);
}

namespace {

// Each line of a list, and for a "file" line its path, unquoted.
void ForEachListLine(const std::string& listText,
                     const std::function<void(const std::string& line, const std::string* path)>& fn) {
    size_t pos = 0;
    while (pos < listText.size()) {
        size_t eol = listText.find('\n', pos);
        if (eol == std::string::npos)
            eol = listText.size();
        std::string line = listText.substr(pos, eol - pos);
        pos = eol + 1;
        const std::string whole = line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        size_t i = start == std::string::npos || line.compare(start, 4, "file") != 0
                       ? std::string::npos
                       : line.find_first_not_of(" \t", start + 4);
        if (i == std::string::npos || i == start + 4) {
            fn(whole, nullptr);
            continue;
        }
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
        fn(whole, &path);
    }
}

} // namespace

std::vector<std::string> ConcatListPaths(const std::string& listText) {
    std::vector<std::string> paths;
    ForEachListLine(listText, [&](const std::string&, const std::string* path) {
        if (path)
            paths.push_back(*path);
    });
    return paths;
}

std::string ConcatListAnew(const std::string& listText, const std::string& listFolder,
                           const std::function<std::string(const std::string& path)>& urlOf) {
    std::string out;
    ForEachListLine(listText, [&](const std::string& line, const std::string* path) {
        if (!path) {
            out += line + "\n";
            return;
        }
        std::string file = *path;
        // A relative path in a list is relative to the list's folder.
        if (!file.empty() && file.front() != '/' && !listFolder.empty())
            file = listFolder + "/" + file;
        std::string quoted = "'";
        for (const char c : urlOf(file))
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += "file " + quoted + "'\n";
    });
    return out;
}

const std::vector<std::string> FfmpegPreamble = {"-hide_banner", "-nostdin", "-nostats",
                                                 "-loglevel",    "error",    "-y"};

namespace {
// At most 1920 pixels on its long side, as a phone's Live Photo movie is at
// most, its sides kept in proportion and even.
const std::string FitLongSide = "scale=w='if(gte(iw,ih),min(iw,1920),-2)':h='if(gte(iw,ih),-2,min(ih,1920))'";

// A movie's size given with -s, made even where it is odd: H.264 in 4:2:0
// takes even sizes alone. The nearest even size below, and a note that says so.
void EvenMovieSize(Options& out, const std::string& path, std::vector<std::string>& notes) {
    const std::string size = out.value("-s");
    const size_t x = size.find('x');
    if (!IsPixelSize(size))
        return;
    const long width = std::atol(size.substr(0, x).c_str());
    const long height = std::atol(size.substr(x + 1).c_str());
    if (width % 2 == 0 && height % 2 == 0)
        return;
    const std::string even =
        std::to_string(std::max(2L, width & ~1L)) + "x" + std::to_string(std::max(2L, height & ~1L));
    out.set("-s", even);
    notes.push_back(path + " is made " + even + ", not " + size + ": its video takes even sizes alone");
}
} // namespace

namespace {

// The command line split into groups: each input or output file with the
// options before it, the global flags, and the options after the last file.
struct Group {
    Options options;
    std::string path;
    bool isInput = false;
};
struct Groups {
    std::vector<Group> files;
    std::vector<std::string> globals;
    std::vector<std::string> trailing;
};

Groups GroupsOf(const std::vector<std::string>& args) {
    Groups groups;
    std::vector<std::string> options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-i" && i + 1 < args.size()) {
            groups.files.push_back({Options(std::exchange(options, {})), args[++i], true});
        } else if (a == "-y" || a == "-n" || a == "-nostdin" || a == "-hide_banner" || a == "-nostats" ||
                   a == "-stats") {
            groups.globals.push_back(a);
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            options.push_back(a);
            if (!Flags.count(a) && i + 1 < args.size())
                options.push_back(args[++i]);
        } else {
            groups.files.push_back({Options(std::exchange(options, {})), a, false});
        }
    }
    groups.trailing = std::move(options);
    return groups;
}

// Whether options name no option but these.
bool OnlyOptions(const Options& options, const std::set<std::string>& allowed) {
    const std::vector<std::string> names = options.names();
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& n) { return allowed.count(n) > 0; });
}

// A GIF's output, by ffmpeg's palette filters, unless it names a filter of its own.
void PlanGif(OutputFile& output) {
    GifOutput gif;
    gif.size = output.options.value("-s");
    gif.plain = OnlyOptions(output.options, {"-s"});
    output.options.remove("-s");
    // A filter of the output's own: one GIF beside another output gets the
    // palette of its own clip, not another's.
    output.setFilter(FilterRole::Gif, GifFilter(gif.size));
    if (output.options.has("-loop"))
        gif.loop = std::atoi(output.options.value("-loop").c_str());
    else
        output.options.add({"-loop", "0"});
    output.made = gif;
}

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

Plan PlanConversion(const std::vector<std::string>& args) {
    Groups groups = GroupsOf(args);
    Plan plan;
    // ffmpeg always overwrites; "-n" is kept by refusing before ffmpeg runs.
    plan.noOverwrite = std::find(groups.globals.begin(), groups.globals.end(), "-n") != groups.globals.end();
    plan.trailing = std::move(groups.trailing);

    bool anyInputClipTimes = false;
    // The last input, and the start asked of it.
    double lastStart = 0;
    plan.seeks = std::find(plan.trailing.begin(), plan.trailing.end(), "-ss") != plan.trailing.end();
    for (Group& g : groups.files) {
        Options& options = g.options;
        NormaliseTimes(options);
        plan.seeks = plan.seeks || options.has("-ss");
        if (double limit = 0; ParseSeconds(options.value("-t"), limit) && limit > 0 &&
                              (plan.limitSeconds == 0 || limit < plan.limitSeconds))
            plan.limitSeconds = limit;
        for (const char* option : {"-t", "-to"}) {
            double seconds = 0;
            if (ParseSeconds(options.value(option), seconds) && seconds <= 0 && plan.refusal.empty())
                plan.refusal = std::string("the duration is not positive (") + option + " " +
                               options.value(option) + ")";
        }
        if (const std::string size = options.value("-s");
            options.has("-s") && !IsPixelSize(size) && plan.refusal.empty())
            plan.refusal = "the size " + size + " is not a width and a height in whole pixels, as in 240x320";
        if (g.isInput) {
            InputFile input;
            input.path = g.path;
            input.options = std::move(options);
            double start = 0;
            if (!ParseSeconds(input.options.value("-ss"), start))
                start = 0;
            if (start < 0)
                input.options.remove(
                    "-ss"); // a clip that would start before the video starts at its beginning
            lastStart = start;
            input.concatList = input.options.value("-f") == "concat";
            // Lists may name absolute paths.
            if (input.concatList && !input.options.has("-safe"))
                input.options.add({"-safe", "0"});
            if (input.options.has("-t"))
                anyInputClipTimes = true;
            input.isFile = input.options.value("-f") != "lavfi" && input.path != "-" &&
                           input.path.find("://") == std::string::npos;
            plan.inputs.push_back(std::move(input));
            continue;
        }
        OutputFile output{g.path, g.path, std::move(options), {}, {}};
        Options& out = output.options;
        const std::string ext = Extension(output.path);
        const bool filtered = out.has("-vf") || out.has("-filter_complex") || out.has("-filter:v");
        // The command's own filter is the first piece of the output's chain.
        if (const std::string own = out.value("-vf"); !own.empty()) {
            output.filter.append(FilterRole::Own, own);
            out.set("-vf", "");
        }
        if (ext == ".gif" && !filtered) {
            PlanGif(output);
        } else if ((ext == ".jpg" || ext == ".jpeg") && out.value("-f") == "mjpeg" && !filtered &&
                   !IsImageSequence(output.path)) {
            // A preview frame: of the pictures asked for, only the first is
            // ever read (as the picture the file begins with), so it is the
            // only one made.
            PreviewOutput preview;
            preview.plain = out.has("-ss") && out.has("-t") &&
                            OnlyOptions(out, {"-ss", "-t", "-f", "-vframes", "-frames:v"}) &&
                            TimeSeconds(out.value("-ss"), preview.seconds);
            out.remove("-vframes");
            out.set("-frames:v", "1");
            output.made = preview;
        } else if ((ext == ".jpg" || ext == ".jpeg") && !out.has("-f")) {
            if (IsImageSequence(output.path)) {
                // One picture a second, numbered from 1 without gaps, file
                // k+1 the frame on the screen at k s: rounding each frame's
                // time up to the next slot makes the frame at (or last
                // before) k s the last one in slot k, which the fps filter keeps.
                SeriesOutput series;
                const std::string rate = out.value("-r");
                if (!rate.empty() && !filtered) {
                    series.plain = OnlyOptions(out, {"-r"});
                    out.remove("-r");
                    output.setFilter(FilterRole::Frames, "fps=" + rate + ":round=up");
                    series.everySecond = rate == "1";
                }
                output.made = series;
            } else if (!out.has("-vframes") && !out.has("-frames:v")) {
                const bool plain = out.empty();
                out.add({"-frames:v", "1", "-update", "1"});
                // The picture the user sees most: at high quality, not at
                // the JPEG encoder's default, and at its clip's size.
                if (!out.has("-q:v") && !out.has("-qscale:v"))
                    out.add({"-q:v", "2"});
                if (!filtered)
                    output.setFilter(FilterRole::EvenCrop, EvenCrop);
                if (!plan.inputs.empty())
                    output.made = StillOutput{plan.inputs.size() - 1, std::max(lastStart, 0.0), plain};
            }
        } else if (ext == ".mov" && plan.concatLists().empty() && anyInputClipTimes && !plan.inputs.empty()) {
            output.made = ClipOutput{plan.inputs.back().path, lastStart};
            // A Live Photo's clip keeps its source's look: x264's default
            // quality (CRF 23) smooths away grain and fine detail.
            if (!out.has("-crf") && !out.has("-c:v") && !out.has("-vcodec") && !out.has("-b:v") &&
                !out.has("-q:v"))
                out.add({"-crf", "20"});
            // As a phone writes it: each frame at its own time (none written
            // twice, a variable rate kept, and times not rounded to a frame
            // rate's grid on the way), in QuickTime's time scale of 600.
            if (!out.has("-r") && !out.has("-fps_mode") && !out.has("-vsync"))
                out.add({"-fps_mode", "passthrough", "-enc_time_base", "-1"});
            if (!out.has("-movie_timescale"))
                out.add({"-movie_timescale", "600"});
            if (!out.has("-video_track_timescale"))
                out.add({"-video_track_timescale", "600"});
            // And it is 8-bit 4:2:0, the only H.264 that phones play: a
            // 10-bit or 4:4:4 source would give a High 10 or High 4:4:4
            // clip. A full-range source stays full-range. An odd width or
            // height, which the encoder refuses, loses its last column or
            // row. Without a size asked for, a larger source is made at
            // most 1920 pixels long.
            if (!filtered && !out.has("-pix_fmt")) {
                output.setFilter(FilterRole::EvenCrop, EvenCrop);
                if (!out.has("-s"))
                    output.filter.append(FilterRole::FitLongSide, FitLongSide);
                output.filter.append(FilterRole::PhoneFormat, "format=yuv420p|yuvj420p");
            }
        } else if (!plan.concatLists().empty() && (ext == ".mov" || ext == ".mp4" || ext == ".m4v")) {
            output.made = JoinOutput{};
        }
        // A movie we encode is the user's to share, as a phone's is: no name
        // or version of the tools that wrote it, nor the encoder's options
        // in its stream.
        if ((output.kind() == OutputKind::Clip || output.kind() == OutputKind::Join) && !out.has("-c:v") &&
            !out.has("-vcodec") && !out.has("-codec:v") && !out.has("-c"))
            out.add({"-fflags", "+bitexact", "-flags:a", "+bitexact", "-metadata:s:v:0", "encoder=H.264",
                     "-bsf:v", "filter_units=remove_types=6"});
        if (ext == ".mov" || ext == ".mp4" || ext == ".m4v")
            EvenMovieSize(out, output.path, plan.notes);
        // In a picture series, ffmpeg reads every % of the whole path as a
        // pattern; one in a folder's name stands for itself.
        if (IsImageSequence(output.path)) {
            const size_t slash = output.path.find_last_of('/');
            if (slash != std::string::npos) {
                std::string folder;
                for (const char c : output.path.substr(0, slash))
                    folder += c == '%' ? std::string("%%") : std::string(1, c);
                output.path = folder + output.path.substr(slash);
                output.target = output.path;
            }
        }
        plan.outputs.push_back(std::move(output));
    }
    return plan;
}

std::vector<std::string> ReadRules(const InputFile& input) {
    if (!input.isFile)
        return {};
    std::vector<std::string> rules = {
        "-protocol_whitelist", input.protocols.empty() ? quorvane::FileProtocols : input.protocols,
        "-format_whitelist",
        input.concatList ? std::string(quorvane::JoinListFormat) + "," + quorvane::MediaFormats
                         : std::string(quorvane::MediaFormats)};
    if (!input.format.empty())
        rules.insert(rules.end(), {"-f", input.format});
    return rules;
}

std::vector<std::string> FfmpegArguments(const Plan& plan) {
    std::vector<std::string> args = FfmpegPreamble;
    for (const InputFile& input : plan.inputs) {
        args.insert(args.end(), input.options.words().begin(), input.options.words().end());
        const std::vector<std::string> rules = ReadRules(input);
        args.insert(args.end(), rules.begin(), rules.end());
        args.insert(args.end(), {"-i", input.opens()});
    }
    for (const OutputFile& output : plan.outputs) {
        Options options = output.options;
        if (!output.filter.empty())
            options.set("-vf", output.filter.text());
        args.insert(args.end(), options.words().begin(), options.words().end());
        args.push_back(output.target);
    }
    args.insert(args.end(), plan.trailing.begin(), plan.trailing.end());
    return args;
}

} // namespace converter
