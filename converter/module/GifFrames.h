// The frames of a GIF, decoded and scaled with ffmpeg's libraries inside the
// converter instead of by an ffmpeg it starts.
#pragma once

#include "PicturesAbi.h"

#include <functional>
#include <string>

namespace converter {

// Writes the frames of input to fd as 8-bit RGB PPM pictures, one after the
// other, as ffmpeg's "fps=rate,scale=W:H:flags=lanczos,format=rgb24" with
// its automatic rotation writes them: rate is "N/D" or a decimal, size "WxH"
// or "" for the upright source's own. NotTaken (before anything is written)
// for an input this way does not take; Failed with the reason when writing
// stops. progress(seconds) follows the input's time; stop() is asked
// between frames.
DecodeResult GifFramesToPipe(const std::string& input, const std::string& size, const std::string& rate,
                             int fd, const std::function<void(double)>& progress,
                             const std::function<bool()>& stop);

} // namespace converter
