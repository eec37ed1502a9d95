// The content identifier of a JPEG still: an Exif APP1 segment whose Exif IFD
// holds an Apple MakerNote ("Apple iOS", tag 0x0011). Exif data already there
// is kept: new directories are added after it and the old ones repointed.
#pragma once

#include "common/FileIo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace converter {

// A TIFF field to write. Text and raw bytes (ASCII, BYTE, UNDEFINED) are in
// bytes; SHORT and LONG values, and RATIONALs as numerator and denominator
// pairs, are in numbers, written in the block's own byte order.
struct ExifField {
    uint16_t tag = 0;
    uint16_t type = 0;
    Bytes bytes;
    std::vector<uint32_t> numbers;
};
constexpr uint16_t ExifByte = 1;
constexpr uint16_t ExifAscii = 2;
constexpr uint16_t ExifShort = 3;
constexpr uint16_t ExifLong = 4;
constexpr uint16_t ExifRational = 5;
constexpr uint16_t ExifUndefined = 7;
ExifField ExifText(uint16_t tag, const std::string& text);

// Fields for the first directory, the Exif directory and the GPS directory.
// A field replaces one of the same tag already there; GPS fields replace
// the whole GPS directory.
struct ExifFields {
    std::vector<ExifField> primary;
    std::vector<ExifField> exif;
    std::vector<ExifField> gps;
};

// Builds the Apple MakerNote that carries a content identifier.
Bytes AppleMakerNote(const std::string& contentId);

// Returns the JPEG's bytes with the identifier and the fields written in,
// and each of the defaults that the picture has no field of; throws
// FormatError when the bytes are not a whole JPEG.
Bytes WithContentIdentifier(const Bytes& jpeg, const std::string& contentId, const ExifFields& fields = {},
                            const ExifFields& defaults = {});

// The picture's width and height, from its frame header; throws FormatError
// when the bytes are not a whole JPEG.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
PictureSize JpegPictureSize(const Bytes& jpeg);

// The JPEG without its comment segments (an encoder's name, say).
Bytes WithoutComments(const Bytes& jpeg);

// The fields every Exif picture has, as a camera writes them: 72 dpi, sRGB
// (or, for a picture with a colour profile of its own, "uncalibrated", as an
// iPhone tags its Display P3 stills), centred chroma samples in YCbCr order,
// Exif 2.32 and Flashpix 1.0, and the picture's own size.
ExifFields PictureFields(const PictureSize& size, bool ownProfile = false);

// The JPEG with an ICC colour profile in its APP2 segment (after its APP0
// and APP1, in place of one it had); throws FormatError when the bytes are
// not a whole JPEG or the profile would not fit one segment.
Bytes WithIccProfile(const Bytes& jpeg, const Bytes& profile);
// Whether the JPEG carries an ICC profile.
bool HasIccProfile(const Bytes& jpeg);

// What an Exif TIFF block says that tells when, where and with what: the
// text fields of its first and Exif directories by tag, and its GPS
// directory's references (as text) and rationals (as numbers).
struct ExifTexts {
    std::map<uint16_t, std::string> primary;
    std::map<uint16_t, std::string> exif;
    std::map<uint16_t, std::string> gpsReferences;
    std::map<uint16_t, std::vector<double>> gpsNumbers;
};
// Throws FormatError for a block that runs past its end.
ExifTexts ReadExifTexts(const Bytes& tiff);
// The Exif TIFF block (from its "II" or "MM") of a JPEG's bytes, which
// other data may follow, or nothing when it has none; throws FormatError
// when they are no JPEG.
Bytes JpegExifTiff(const Bytes& jpeg);

// The JPEG with the Exif TIFF block of a photo it was made of (a HEIC's) in
// its APP1 segment, in place of one it had: as upright as its picture (an
// orientation of 1) and of its size, where the block says either; every
// other field as the photo has it. Throws FormatError when the bytes are
// not a whole JPEG, the block is not whole, or it would not fit one segment.
Bytes WithExifOf(const Bytes& jpeg, const Bytes& tiff, const PictureSize& size);

// The identifier in a JPEG's bytes, or "" when it has none.
std::string ContentIdentifierOf(const Bytes& jpeg);
// The identifier in an Exif TIFF block (from its "II" or "MM"), or "".
std::string ContentIdentifierOfTiff(const Bytes& tiff);
// The JPEG without the identifier that ties it to a Live Photo's movie (the
// Apple maker note's tag 0x11), every other byte where it was; the JPEG as
// it is when it has none. Throws FormatError for Exif data that is not whole.
Bytes WithoutContentIdentifier(const Bytes& jpeg);

} // namespace converter
