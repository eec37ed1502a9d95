// Report.exe's own command line, in FFmpeg syntax, turned into the arguments
// that make today's ffmpeg do what the program relies on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace converter {

// The options of one input or output, in the order ffmpeg is given them:
// each option, then its value unless it stands alone (-an, -shortest, ...).
class Options {
public:
    Options() = default;
    explicit Options(std::vector<std::string> words) : m_words(std::move(words)) {}

    const std::vector<std::string>& words() const { return m_words; }
    bool empty() const { return m_words.empty(); }
    bool has(const std::string& option) const;
    // The value of the first such option, or "" when there is none.
    std::string value(const std::string& option) const;
    // Adds options at the end.
    void add(std::initializer_list<std::string> words);
    // Gives the first such option that value, or adds it at the end.
    void set(const std::string& option, const std::string& value);
    // Removes every such option with its value.
    void remove(const std::string& option);

private:
    std::vector<std::string> m_words;
};

// An input: its path and the options before its "-i".
struct InputFile {
    std::string path;
    Options options;
    // A concat list ("-f concat"), whose lines name the files read.
    bool concatList = false;
    // Whether it names a file, not a generated source, a pipe or an address.
    bool isFile = true;
    // What ffmpeg opens, when not the path itself: the movie inside a
    // Motion Photo, a list rewritten to name such movies.
    std::string url;

    const std::string& opens() const { return url.empty() ? path : url; }
};

// An output: the path the command names, where ffmpeg is to write it (the
// path itself until the output is staged under a temporary name, or a pipe
// to the converter's own encoder), and the options before it.
struct OutputFile {
    std::string path;
    std::string target;
    Options options;
};

// Where a Live Photo clip comes from: its output, its source and the start
// asked for, which may lie before the source's beginning.
struct ClipSource {
    size_t output = 0;
    std::string source;
    double requestedStart = 0;
};

// A single still, the input it is taken from (the last one before it), and
// the moment of that input.
struct StillSource {
    size_t output = 0;
    size_t input = 0;
    double at = 0;
};

// A GIF made by ffmpeg's palette filters: its output, its size ("" or
// "WxH") and how often it plays (0: for ever).
struct GifOutput {
    size_t output = 0;
    std::string size;
    int loop = 0;
};

struct Plan {
    std::vector<InputFile> inputs;
    std::vector<OutputFile> outputs;
    // Options after the last file, which ffmpeg ignores.
    std::vector<std::string> trailing;
    // The length asked for with -t (the shortest, if several), or 0.
    double limitSeconds = 0;
    // One picture a second into a numbered series ("-r 1"), or false.
    bool secondsSeries = false;
    std::vector<GifOutput> gifs;
    // "-n": an existing output is not to be overwritten.
    bool noOverwrite = false;
    // Why the command must not run at all (a negative duration, ...), or "".
    std::string refusal;
    // What the converter says it made otherwise than asked (an odd size made even).
    std::vector<std::string> notes;
    // Clip outputs that get the Live Photo metadata afterwards.
    std::vector<ClipSource> livePhotoClips;
    // Single stills, which share the identifier of a clip of the same name beside them.
    std::vector<StillSource> stills;
    // Outputs (JPEG stills) whose pixels are Display P3's, which carry its profile.
    std::vector<size_t> displayP3;

    // The inputs that name files, the concat lists among them, and the
    // outputs' paths, in order (as the command names them, not as ffmpeg
    // opens them).
    std::vector<std::string> fileInputs() const;
    // What ffmpeg opens of each of those inputs.
    std::vector<std::string> fileUrls() const;
    std::vector<std::string> concatLists() const;
    std::vector<std::string> outputPaths() const;
};

// Turns the converter's arguments into what ffmpeg is to do. Pure: reads no file.
Plan PlanConversion(const std::vector<std::string>& args);

// ffmpeg's arguments for a plan: the preamble, each input with its options,
// each output with its options and target, and the options after them.
std::vector<std::string> FfmpegArguments(const Plan& plan);

// The picture's even part, as a still and a clip are cut: H.264 in 4:2:0
// takes even sizes alone.
inline const std::string EvenCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

// What every plan's arguments begin with: quiet, and overwriting (outputs
// are written under new temporary names that exist already).
extern const std::vector<std::string> FfmpegPreamble;

// A time as the program writes it ("7,5", " 2.5", "-3", "00:00:01") in the
// form ffmpeg reads; other texts are returned unchanged.
std::string NormaliseTime(const std::string& text);
// The number of seconds of a plain number text, if it is one.
bool ParseSeconds(const std::string& text, double& seconds);

// The filter that turns a clip into a GIF with a palette made for it.
// size is "" or "WxH"; rate, when not "", is the GIF's frame rate; colour,
// when not "", turns the frames into sRGB first (SrgbFilter).
std::string GifFilter(const std::string& size, const std::string& rate = {}, const std::string& colour = {});

// The frame rate a GIF of a source should have, or "" to keep the source's.
// A GIF counts time in hundredths of a second and viewers show shorter
// frames for a tenth, so no frame may be shorter than two hundredths: a
// source above 50 fps is halved until it is not (60 becomes 30, an even
// cadence of 3 and 4 hundredths), and a variable rate becomes its average.
// avgRate and baseRate are ffprobe's avg_frame_rate and r_frame_rate ("30000/1001").
std::string GifFrameRate(const std::string& avgRate, const std::string& baseRate);

// A rate written as "N/D" or "N", in frames a second; 0 when unreadable.
double RateOf(const std::string& text);

// The filter that turns a clip into the frames of a GIF for the converter's
// own encoder: a constant rate, the size asked for, 8-bit RGB (through
// colour, when not "": SrgbFilter's for "rgb24").
std::string GifFramesFilter(const std::string& size, const std::string& rate, const std::string& colour = {});

// The paths named by a concat list's "file" lines, unquoted as ffmpeg reads them.
std::vector<std::string> ConcatListPaths(const std::string& listText);
// The list again, to be read from another folder: each "file" line names
// what urlOf gives for its path (made absolute against listFolder), quoted
// as the list's reader unquotes it; every other line stays as it is.
std::string ConcatListAnew(const std::string& listText, const std::string& listFolder,
                           const std::function<std::string(const std::string& path)>& urlOf);

std::string Extension(const std::string& path);

// Whether a size text is a width and a height in whole pixels above 0, "WxH".
bool IsPixelSize(const std::string& size);
// Whether an output names a numbered picture series: a picture (".jpg",
// ".png", ...) with %d or %0Nd in its file name.
bool IsImageSequence(const std::string& path);

} // namespace converter
