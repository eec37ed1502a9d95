// A HEIF photo (an iPhone's HEIC, a Samsung Motion Photo's) made a JPEG
// still: its primary picture whole, upright and in its own colours, with
// its colour profile and its Exif data.
#pragma once

#include "common/FileIo.h"
#include "module/PicturesAbi.h"
#include "photos/Heif.h"

#include <string>
#include <vector>

namespace converter {

// The picture as the pictures module takes it: pointers into picture's own
// bytes, which must outlive it.
class CodedHeifPicture {
public:
    explicit CodedHeifPicture(const HeifPicture& picture);
    CodedHeifPicture(const CodedHeifPicture&) = delete;
    CodedHeifPicture& operator=(const CodedHeifPicture&) = delete;
    QuorvaneHeifPicture abi{};

private:
    std::vector<const uint8_t*> m_tiles;
    std::vector<size_t> m_sizes;
};

// Decodes the picture into scratch (a staged file of the caller's, left as
// the decoder wrote it) and returns the JPEG's bytes: at its full size, upright, its
// colours the photo's with its colour profile (Display P3's for a P3
// picture that carries none; an HDR picture's tone mapped to sRGB, with
// none), and the photo's Exif data as upright. Throws FormatError, with why, when
// it cannot be decoded or written.
Bytes HeifStillAsJpeg(const HeifPicture& picture, const std::string& scratch);

} // namespace converter
