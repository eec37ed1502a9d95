// A HEIF photo (an iPhone's HEIC, a Samsung Motion Photo's) made a JPEG
// still: its primary picture whole, upright and in its own colours, with
// its colour profile and its Exif data.
#pragma once

#include "common/FileIo.h"
#include "photos/Heif.h"

#include <string>

namespace converter {

// The photo's picture as the file codes it; throws FormatError, with why,
// when it is no HEIF picture the converter decodes.
HeifPicture ReadHeifStill(const std::string& photo);

// Decodes the picture into scratch (a staged file of the caller's, left as
// the decoder wrote it) and returns the JPEG's bytes: at its full size, upright, its
// colours the photo's with its colour profile (Display P3's for a P3
// picture that carries none; an HDR picture's tone mapped to sRGB, with
// none), and its Exif data as upright. Throws FormatError, with why, when
// it cannot be decoded or written.
Bytes HeifStillAsJpeg(const std::string& photo, const HeifPicture& picture, const std::string& scratch);

} // namespace converter
