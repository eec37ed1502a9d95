// One picture a second of a video, made inside the converter with ffmpeg's
// libraries, decoding only the frames that the pictures need.
#pragma once

#include "PicturesAbi.h"

#include <functional>
#include <string>

namespace converter {

// Writes the numbered series pattern (ffmpeg's %d) from input: picture 1 is
// the frame on the screen at the first whole second at or after the video's
// first frame, and so on, one picture for each whole second up to its last
// frame, as ffmpeg's "-vf fps=1:round=up" makes them, rotated upright and
// as full-range JPEG. Frames between the pictures that no picture is built
// on are not decoded. progress(share) follows the share of the pictures
// written, from 0 to 1; stop() is asked between packets.
DecodeResult PicturesEachSecond(const std::string& input, const std::string& pattern,
                                const std::function<void(double)>& progress,
                                const std::function<bool()>& stop);

} // namespace converter
