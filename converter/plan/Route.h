// How a plan's outputs are made: the route a conversion takes, chosen from
// the plan and what is known of its input. Pure: the chooser reads no file
// and runs nothing; when it must know more of the input, it says what.
#pragma once

#include "Colour.h"
#include "Plan.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace converter {

// A gap of more than this many seconds between one frame and the next is a
// break in the recording, which ffmpeg's routes close up as the pictures
// module does.
inline constexpr double RecordingBreak = 10;

// What can be asked of the input before a route is chosen, each at a cost.
enum class Fact {
    Summary,     // its length, rates, moving track and colours
    Packets,     // its first video's packets' times and keyframe flags
    StartTime,   // when its first packet is shown
    PacketTimes, // its video's packets' times alone, for the rate they keep
};

// What is known of the plan's input so far.
struct InputFacts {
    struct Summary {
        double seconds = 0;       // 0 when unknown
        std::string baseRate;     // "" when unknown
        std::string averageRate;  // "" when unknown
        int videoStream = -1;     // the moving track of several, or -1
        std::string videoStreams; // that track for ffprobe's -select_streams
        VideoColour colour;
    };
    std::optional<Summary> summary;
    // ffprobe's "pts_time,flags" lines of the first video's packets.
    std::optional<std::string> packets;
    std::optional<double> startTime;
    std::optional<std::vector<double>> packetTimes;
    // The pictures module, asked first, did not take the input.
    bool moduleDeclined = false;
};

// Learn this of the input, then choose again. byModule: the pictures module
// may tell it (the packets' times of a file with one video), before ffprobe.
struct NeedFact {
    Fact fact;
    bool byModule = false;
};

// One ffmpeg (or two side by side), and what its progress counts.
struct FfmpegJob {
    std::vector<std::string> args;
    // A second ffmpeg's, which makes the rest of the same outputs, or none.
    std::vector<std::string> helperArgs;
    // Seconds of the input that are read; 0 when unknown.
    double progressSeconds = 0;
    // The one file ffmpeg reads from start to end, which tells how far it
    // is, or "".
    std::string wholeInput;
    // Stills whose pixels are Display P3's, which are to carry its profile.
    std::vector<size_t> displayP3;
};

// One picture a second by the module, decoding only the frames the pictures
// need, into the series' staged place.
struct ModulePictures {
    std::string input;
    std::string pattern;
};
// One picture at a moment by the module, decoding from the keyframe before
// it alone: a still, of even sides, that may keep Display P3 (output 0 then
// carries its profile), or the preview frame.
struct ModulePicture {
    std::string input;
    double seconds = 0;
    std::string jpeg;
    int quality = 0;
    bool evenSides = false;
    bool keepsDisplayP3 = false;
};
// Pictures a second by ffmpeg decoding only the keyframes, one at each second.
struct FfmpegKeyframes {
    FfmpegJob job;
};
// Pictures a second by two ffmpegs, split at a keyframe near the middle.
struct FfmpegInTwo {
    FfmpegJob job;
};
// Everything else, by ffmpeg as the plan says.
struct FfmpegPlain {
    FfmpegJob job;
};
// A GIF alone, by the converter's own encoder: its frames decoded by the
// module where it takes the input, else by ffmpeg (frames), in PPM on the
// encoder's pipe.
struct OwnGif {
    struct ModuleFrames {
        std::string input;
        std::string size;
        std::string rate;
    };
    std::string file; // where the encoder writes
    std::string path; // the GIF the command names
    double framesPerSecond = 0;
    int loop = 0;
    std::optional<ModuleFrames> fromModule;
    FfmpegJob frames;
    // The input is read whole, so a GIF without frames can say why.
    bool explainsNoFrames = false;
    std::string averageRate;
};

using Route =
    std::variant<NeedFact, ModulePictures, ModulePicture, FfmpegKeyframes, FfmpegInTwo, FfmpegPlain, OwnGif>;

// The route of a plan, as far as the facts allow; a NeedFact until they do.
Route ChooseRoute(const Plan& plan, const InputFacts& facts);

} // namespace converter
