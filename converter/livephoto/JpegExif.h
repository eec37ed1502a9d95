// The content identifier of a JPEG still: an Exif APP1 segment whose Exif IFD
// holds an Apple MakerNote ("Apple iOS", tag 0x0011). Exif data already there
// is kept: new directories are added after it and the old ones repointed.
#pragma once

#include "common/FileIo.h"

#include <string>

namespace converter {

// Builds the Apple MakerNote that carries a content identifier.
Bytes AppleMakerNote(const std::string& contentId);

// Returns the JPEG's bytes with the identifier written in; throws FormatError
// when the bytes are not a whole JPEG.
Bytes WithContentIdentifier(const Bytes& jpeg, const std::string& contentId);

// The identifier in a JPEG's bytes, or "" when it has none.
std::string ContentIdentifierOf(const Bytes& jpeg);
// The identifier in an Exif TIFF block (from its "II" or "MM"), or "".
std::string ContentIdentifierOfTiff(const Bytes& tiff);

} // namespace converter
