// The colour profile a still of Display P3 colours carries, as an iPhone's
// stills carry it: P3's primaries, D65 white and sRGB's transfer, made by
// Little CMS.
#pragma once

#include "common/FileIo.h"

namespace converter {

// The ICC profile's bytes ("Display P3"); throws FormatError when Little
// CMS cannot make it.
Bytes DisplayP3Profile();

} // namespace converter
