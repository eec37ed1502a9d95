// Frames handed over in PPM form, as ffmpeg's image2pipe writes them and as
// the pictures module writes them, read as they come and made into a GIF.
#pragma once

#include "GifEncoder.h"

#include <string>

namespace converter {

// Reads frames in PPM form (binary "P6", 8 bits, all of one size) from the
// file descriptor `in` until its end and writes them as a GIF to `out`.
// Returns "" or why it failed; no frames at all is a failure, NoFrames, and
// a stop that settings.stopped tells of between frames ends it, GifStopped.
std::string EncodeGifFromPpm(int in, int out, const GifSettings& settings);
inline const std::string NoFrames = "the video has no frames";
inline const std::string GifStopped = "the GIF was stopped";

} // namespace converter
