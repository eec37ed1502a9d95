// A HEIF still's picture made a JPEG: its HEVC tiles decoded by libavcodec,
// laid out, cut, turned and mirrored as its file says, in its own colours
// (an HDR picture's tone mapped, as every still of the module's is).
#pragma once

#include "JpegPictures.h"
#include "PicturesAbi.h"

#include <functional>
#include <string>

namespace converter {

// Writes the JPEG; coloursKept tells whether its colours are the picture's
// own (its colour profile describes them) or were made sRGB. Failed, with
// why, for tiles that cannot be decoded or do not make the picture said;
// Stopped when stop() says so between tiles.
DecodeResult HeifPictureToJpeg(const QuorvaneHeifPicture& picture, const std::string& jpeg,
                               const JpegOptions& options, bool& coloursKept,
                               const std::function<bool()>& stop);

} // namespace converter
