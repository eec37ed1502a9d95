// One picture a second of a video, made inside the converter with ffmpeg's
// libraries, decoding only the frames that the pictures need.
#pragma once

#include <functional>
#include <string>

namespace converter {

// How the module's own decoding went.
enum class DecodeOutcome {
    Made,
    // Not a video this way can take (not H.264 or HEVC, frames without
    // times, more than one picture stream, an odd rotation, ...); ffmpeg
    // makes the output instead, all of it.
    // A GIF's frames are refused before any is written.
    NotTaken,
    // The output could not be written; reason says why.
    Failed,
    // stop() said so.
    Stopped,
};

struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::NotTaken;
    std::string reason;
};

// Writes the numbered series pattern (ffmpeg's %d) from input: picture 1 is
// the frame on the screen at the first whole second at or after the video's
// first frame, and so on, one picture for each whole second up to its last
// frame, as ffmpeg's "-vf fps=1:round=up" makes them, rotated upright and
// as full-range JPEG. Frames between the pictures that no picture is built
// on are not decoded. progress(seconds) follows the pictures written; stop()
// is asked between packets.
DecodeResult PicturesEachSecond(const std::string& input, const std::string& pattern,
                                const std::function<void(double)>& progress,
                                const std::function<bool()>& stop);

} // namespace converter
