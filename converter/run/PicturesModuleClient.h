// The converter's side of the pictures module (module/PicturesAbi.h): loads
// it the first time it is needed, uses it only when it serves the version
// this converter speaks, and checks everything it answers. Without a module
// that can be used, each call says NotTaken (or nothing known), and ffmpeg
// does the work.
#pragma once

#include "Progress.h"
#include "module/PicturesAbi.h"

#include <string>
#include <vector>

namespace converter {

// One picture a second of input into the numbered series pattern.
DecodeResult PicturesEachSecondByModule(const std::string& input, const std::string& pattern,
                                        ProgressFile& progress);

// The picture at a moment into jpeg, as ffmpeg's "-ss seconds -i input
// -frames:v 1" makes it (flags: PictureEvenSides, PictureKeepsDisplayP3).
DecodeResult PictureAtByModule(const std::string& input, double seconds, const std::string& jpeg, int quality,
                               int flags, ProgressFile& progress);

// A HEIF still's picture into jpeg (flags as above); coloursKept tells
// whether its colours are the picture's own or were made sRGB. NotTaken,
// saying so, when there is no module that can.
DecodeResult HeifPictureByModule(const QuorvaneHeifPicture& picture, const std::string& jpeg, int quality,
                                 int flags, bool& coloursKept, ProgressFile& progress);

// A GIF's frames written to fd as ffmpeg would write them; NotTaken when the
// module does not take the input, before anything is written.
DecodeResult GifFramesByModule(const std::string& input, const std::string& size, const std::string& rate,
                               int fd, ProgressFile& progress);

// What ffprobe would say of an input: its length in seconds (0: unknown)
// and "base,average" rates of its first video; false when there is no
// module to ask, or it cannot tell (an input it cannot read, or one with
// several video tracks).
bool ProbeByModule(const std::string& input, bool concatList, double& seconds, std::string& rates);

// The times in seconds of the input's video packets, in the file's order, as
// ffprobe's packet=pts_time lists them for a file of one video; false when
// there is no module to ask or it cannot read the input through.
bool VideoPacketTimesByModule(const std::string& input, std::vector<double>& times);

// An outcome number from the module as an outcome; anything out of range is
// a failure, never taken for a success.
DecodeResult OutcomeFromModule(int outcome, const char* reason, size_t reasonSize);

} // namespace converter
