// One picture of a video at a moment, made inside the converter with
// ffmpeg's libraries: what "-ss T -i input -frames:v 1 picture.jpg" makes,
// decoding from the keyframe before T alone, without starting ffmpeg.
#pragma once

#include "JpegPictures.h"
#include "PicturesAbi.h"

#include <functional>
#include <string>

namespace converter {

// Writes the JPEG: the first frame shown at or after `seconds`, counted from
// the input's start as ffmpeg counts them, upright and in sRGB. NotTaken,
// with why, for an input this way does not read as ffmpeg does (an odd
// rotation, times that may jump, no frame at that moment); stop() is asked
// between packets.
DecodeResult PictureAt(const std::string& input, double seconds, const std::string& jpeg,
                       const JpegOptions& options, const std::function<bool()>& stop);

} // namespace converter
