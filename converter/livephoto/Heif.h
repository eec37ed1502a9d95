// The Exif data of a HEIF still (the HEIC pictures of today's iPhones): the
// TIFF block of the file's Exif item, as its item location says.
#pragma once

#include "common/FileIo.h"

namespace converter {

// Whether the bytes begin as a HEIF file: an ftyp box of a HEIF brand.
bool IsHeif(const Bytes& file);

// The TIFF block (from its "II" or "MM") of the Exif item; throws FormatError
// when the file has none or it is not whole.
Bytes HeifExif(const Bytes& file);

} // namespace converter
