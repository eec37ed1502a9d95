// Report.exe's own command line, in FFmpeg syntax, turned into the arguments
// that make today's ffmpeg do what the program relies on.
#pragma once

#include <string>
#include <vector>

namespace converter {

// Where a Live Photo clip comes from: its source and the start asked for,
// which may lie before the source's beginning.
struct ClipSource {
    std::string clip;
    std::string file; // where the clip is being written, until it takes its name
    std::string source;
    double requestedStart = 0;
};

// A single still and the moment of its input it is taken at.
struct StillSource {
    std::string still;
    std::string file; // where the still is being written, until it takes its name
    std::string input;
    double at = 0;
    // The index in ffmpegArgs of the value of the input's -ss, or -1, and
    // of the input's path.
    long seekArg = -1;
    long inputArg = -1;
};

struct Plan {
    // Arguments for ffmpeg, without the program name.
    std::vector<std::string> ffmpegArgs;
    // Inputs, those among them that name files (not a generated source, a
    // pipe or an address), and the concat lists among them.
    std::vector<std::string> inputs;
    std::vector<std::string> fileInputs;
    std::vector<std::string> concatLists;
    std::vector<std::string> outputs;
    // For each output, the index of its path in ffmpegArgs.
    std::vector<size_t> outputArgs;
    // The length asked for with -t (the shortest, if several), or 0.
    double limitSeconds = 0;
    // One picture a second into a numbered series ("-r 1"), or false.
    bool secondsSeries = false;
    // GIF outputs: where their options begin and their filter stands in
    // ffmpegArgs, their size and how often they play (0: for ever).
    struct GifOutput {
        size_t optionsBegin;
        size_t filterArg;
        std::string size;
        int loop = 0;
    };
    std::vector<GifOutput> gifs;
    // "-n": an existing output is not to be overwritten.
    bool noOverwrite = false;
    // Why the command must not run at all (a negative duration, ...), or "".
    std::string refusal;
    // Clip outputs that get the Live Photo metadata afterwards.
    std::vector<ClipSource> livePhotoClips;
    // Single stills, which share the identifier of a clip of the same name beside them.
    std::vector<StillSource> stills;
};

// Turns the converter's arguments into ffmpeg's. Pure: reads no file.
Plan PlanConversion(const std::vector<std::string>& args);

// What every plan's ffmpegArgs begin with: quiet, and overwriting (outputs
// are written under new temporary names that exist already).
extern const std::vector<std::string> FfmpegPreamble;

// A time as the program writes it ("7,5", " 2.5", "-3", "00:00:01") in the
// form ffmpeg reads; other texts are returned unchanged.
std::string NormaliseTime(const std::string& text);
// The number of seconds of a plain number text, if it is one.
bool ParseSeconds(const std::string& text, double& seconds);

// The filter that turns a clip into a GIF with a palette made for it.
// size is "" or "WxH"; rate, when not "", is the GIF's frame rate.
std::string GifFilter(const std::string& size, const std::string& rate = {});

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
// own encoder: a constant rate, the size asked for, 8-bit RGB.
std::string GifFramesFilter(const std::string& size, const std::string& rate);

// The paths named by a concat list's "file" lines, unquoted as ffmpeg reads them.
std::vector<std::string> ConcatListPaths(const std::string& listText);

std::string Extension(const std::string& path);

// Whether a size text is a width and a height in whole pixels above 0, "WxH".
bool IsPixelSize(const std::string& size);
// Whether an output names a numbered picture series (%d in the file's name).
bool IsImageSequence(const std::string& path);

} // namespace converter
