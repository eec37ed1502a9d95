// Cheaper ways to run the commands the program gives most often, worked out
// from the plan alone: whether a command is one of those plain commands, and
// how ffmpeg's arguments change to take the shortcut.
#pragma once

#include "Colour.h"
#include "Plan.h"

#include <optional>
#include <string>
#include <vector>

namespace converter {

// Whether a plan reads one input file, with no options of its own, into one
// output, with nothing after it.
bool OneFileIntoOne(const Plan& plan);
// The plain "one picture a second" command.
bool IsPlainSecondsSeries(const Plan& plan);
// The plain GIF command: nothing asked of ffmpeg but the GIF at a size.
bool IsPlainGif(const Plan& plan);

// One picture at a moment, which the pictures module makes as ffmpeg
// would: a plain still ("-ss T -i input still.jpg", at high quality and of
// even sides) or a plain preview frame ("-i input -ss T -t L -f mjpeg
// -frames:v 1 picture.jpg"); nothing for any other command.
struct OnePicture {
    std::string input;
    double seconds = 0;
    int quality = 0; // ffmpeg's -q:v
    bool still = false;
};
std::optional<OnePicture> OnePictureOf(const Plan& plan);

// Whether a conversion reads its one input file whole, from its start.
bool ReadsInputWhole(const Plan& plan);

// The keyframe times in ffprobe's "pts_time,flags" lines, one packet a line.
std::vector<double> KeyframeTimesOf(const std::string& packetLines);

// For one picture a second: when every whole second of the input has a
// keyframe of its own at that very time, the pictures are the keyframes, and
// ffmpeg need decode nothing else. Returns how many seconds the input has, or
// 0 when some second has no keyframe at its time.
long KeyframeSeconds(const std::vector<double>& keyframes, double duration);
// Makes ffmpeg decode only the keyframes of the plan's one input, and stop
// after that many pictures.
void DecodeKeyframesOnly(Plan& plan, long seconds);

// Otherwise every frame must be decoded, and two ffmpegs share the work: the
// first makes the pictures up to a keyframe near the middle, the second seeks
// to that keyframe and makes the rest, numbered on. Changes the plan to be
// the first's and returns the second's, with how many seconds the first
// covers; nothing when the input has no keyframe to split at.
struct Split {
    std::optional<Plan> second;
    long firstSeconds = 0;
};
Split SplitSeconds(Plan& plan, const std::vector<double>& keyframes, double duration, double start);

// Makes ffmpeg hand the plan's one output, a GIF, to the converter's own
// encoder: frames at a steady rate, at the size asked for, in sRGB (colour:
// SrgbSteps' for "rgb24"), in PPM form on its descriptor 4. The GIF's own
// options (its loop, filter and format) go.
void PipeFramesToEncoder(Plan& plan, const std::string& rate, const SrgbConversion& colour = {});

// Makes each JPEG output's pictures sRGB as JPEG readers take them (its
// filter ends in SrgbFilter's for "yuvj420p"), but a Live Photo still of a
// Display P3 source, which keeps P3; and each Live Photo clip of a high
// dynamic range a clip of BT.709, tone mapped and tagged so; a clip of
// standard range keeps its own colours and tags, and so does one whose
// filter the command names. Returns the stills that keep Display P3, which
// are to carry its profile.
std::vector<size_t> ConvertColours(Plan& plan, const VideoColour& colour);
// Whether a still of a video of these colours keeps them as Display P3.
bool KeepsDisplayP3(const VideoColour& colour);

// The packets' times in ffprobe's "pts_time" lines, in order; lines without
// one pass.
std::vector<double> PacketTimesOf(const std::string& packetLines);

// The longest time between two packets next to each other in time, in
// ffprobe's "pts_time,flags" lines; 0 for fewer than two.
double LongestGap(const std::string& packetLines);

// The frames a second that the packets in ffprobe's "pts_time" lines keep on
// average, over the time they cover less the breaks of more than
// pauseSeconds (which are closed up); "" for fewer than two.
std::string MeanFrameRate(const std::string& packetLines, double pauseSeconds);
// The same of the packets' times in seconds, in any order.
std::string MeanFrameRate(std::vector<double> times, double pauseSeconds);

// Makes ffmpeg close up gaps of more than pauseSeconds between one frame and
// the next, before the filter of the plan's one output (its "-vf"): the
// frame after such a gap follows the one before at one frame of the
// output's rate.
void CloseTimeGaps(Plan& plan, const std::string& rate, double pauseSeconds);

// A Live Photo's clip shows at most about 30 frames a second, as a phone's
// does: from a source of more than 32 on average (60, 120, 240), every k-th
// frame is kept, at its own time, k the fewest that bring it to 32 or less:
// ClipFrameStep is k, 1 for a source of 32 or less, whose clip is left as it is.
int ClipFrameStep(double averageRate);
void ThinClipFrames(Plan& plan, double averageRate);

// Makes ffmpeg take that video stream of the plan's one input (the file's
// moving track, when it has several), with its first sound for a movie.
// Nothing changes for a plan that names its own streams.
void MapVideoStream(Plan& plan, int stream);

} // namespace converter
