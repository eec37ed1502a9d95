// Report.exe's own command line, in FFmpeg syntax, turned into the arguments
// that make today's ffmpeg do what the program relies on.
#pragma once

#include "Colour.h"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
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
    // The options given, without their values, in order.
    std::vector<std::string> names() const;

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
    // The protocols that reach it, when more than files: a photo's movie.
    std::string protocols;
    // The format it is read as, when not found from its bytes and name: a
    // photo's movie, whose name is the photo's.
    std::string format;

    // What ffmpeg opens: a file's path as a file, whatever it looks like
    // ("concat:a.mov" is a name, not a protocol).
    std::string opens() const;
};

// What a piece of a video filter chain does, so that a later step finds
// the piece it changes by what it is, not by its text.
enum class FilterRole {
    Own,      // the command's own filter
    Frames,   // a steady rate (fps=)
    Select,   // frames picked (select=)
    Times,    // frames' times changed (setpts=)
    EvenCrop, // the picture's even part
    FitLongSide,
    PhoneFormat, // a Live Photo clip's 8-bit 4:2:0
    Colour,      // colours turned for what the output is seen on
    Gif,         // a GIF's palette filters
    GifFrames,   // the frames of the converter's own GIF encoder
};

// An output's video filter chain, built as pieces and joined only when
// ffmpeg's arguments are written.
class FilterChain {
public:
    struct Piece {
        FilterRole role;
        std::string text;
    };
    bool empty() const { return m_pieces.empty(); }
    const std::vector<Piece>& pieces() const { return m_pieces; }
    void append(FilterRole role, std::string text);
    void prepend(FilterRole role, std::string text);
    // Replaces the last piece when it has that role; false when it has not.
    bool replaceLast(FilterRole role, FilterRole by, std::string text);
    // The whole chain as ffmpeg reads it: the pieces, joined by commas.
    std::string text() const;

private:
    std::vector<Piece> m_pieces;
};

// What each kind of output is made of, as the command asks for it.
//
// A Live Photo's clip, cut with -t from its source: the source and the start
// asked for, which may lie before the source's beginning.
struct ClipOutput {
    std::string source;
    double requestedStart = 0;
};
// A single still: the input it is taken from (the last one before it), the
// moment of that input, and whether the command asks nothing else of it.
struct StillOutput {
    size_t input = 0;
    double at = 0;
    bool plain = false;
};
// The preview frame, of which only the first picture is read: its moment
// (-ss after the input), and whether it is asked as the program asks it
// (a moment, a length, the format and one picture, nothing else).
struct PreviewOutput {
    double seconds = 0;
    bool plain = false;
};
// A numbered series of pictures: one a second ("-r 1"), and whether that is
// all the command asks.
struct SeriesOutput {
    bool everySecond = false;
    bool plain = false;
};
// A GIF made by ffmpeg's palette filters: its size ("" or "WxH"), how often
// it plays (0: for ever), and whether the command asks nothing but its size.
struct GifOutput {
    std::string size;
    int loop = 0;
    bool plain = false;
};
// A movie of the movies a concat list names.
struct JoinOutput {};
struct OtherOutput {};

// In the order of Made's alternatives.
enum class OutputKind { Other, Clip, Still, PreviewFrame, PictureSeries, Gif, Join };
using Made =
    std::variant<OtherOutput, ClipOutput, StillOutput, PreviewOutput, SeriesOutput, GifOutput, JoinOutput>;

// An output: the path the command names, where ffmpeg is to write it (the
// path itself until the output is staged under a temporary name, or a pipe
// to the converter's own encoder), the options before it, its video filter
// (written as its "-vf") and what kind of output it is.
struct OutputFile {
    std::string path;
    std::string target;
    Options options;
    FilterChain filter;
    Made made;

    OutputKind kind() const { return OutputKind(made.index()); }
    // That filter alone, as its "-vf" where the options have one, else after them.
    void setFilter(FilterRole role, std::string text);
    template <class Kind> Kind* as() { return std::get_if<Kind>(&made); }
    template <class Kind> const Kind* as() const { return std::get_if<Kind>(&made); }
};

struct Plan {
    std::vector<InputFile> inputs;
    std::vector<OutputFile> outputs;
    // Options after the last file, which ffmpeg ignores.
    std::vector<std::string> trailing;
    // The length asked for with -t (the shortest, if several), or 0.
    double limitSeconds = 0;
    // Whether any input or output is asked to start elsewhere (-ss).
    bool seeks = false;
    // "-n": an existing output is not to be overwritten.
    bool noOverwrite = false;
    // Why the command must not run at all (a negative duration, ...), or "".
    std::string refusal;
    // What the converter says it made otherwise than asked (an odd size made even).
    std::vector<std::string> notes;
    // The inputs that name files, the concat lists among them, and the
    // outputs' paths, in order (as the command names them, not as ffmpeg
    // opens them).
    std::vector<std::string> fileInputs() const;
    // What ffmpeg opens of each of those inputs.
    std::vector<std::string> fileUrls() const;
    std::vector<std::string> concatLists() const;
    std::vector<std::string> outputPaths() const;
    // The outputs of a kind, by their index.
    std::vector<size_t> outputsOf(OutputKind kind) const;
};

// Turns the converter's arguments into what ffmpeg is to do. Pure: reads no file.
Plan PlanConversion(const std::vector<std::string>& args);

// What ffmpeg and ffprobe are told before a file input: the protocols and
// formats it may be read through (InputFormats.h), and the format it is
// read as when that is known; nothing for an input that is no file.
std::vector<std::string> ReadRules(const InputFile& input);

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
// when not empty, turns the frames into sRGB first (SrgbSteps).
std::string GifFilter(const std::string& size, const std::string& rate = {},
                      const SrgbConversion& colour = {});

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
// colour, when not empty: SrgbSteps' for "rgb24").
std::string GifFramesFilter(const std::string& size, const std::string& rate,
                            const SrgbConversion& colour = {});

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
