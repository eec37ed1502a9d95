// HEIF stills (the HEIC pictures of today's iPhones, and Samsung's): the
// file's items and their places, the TIFF block of its Exif item, and its
// primary picture as the file codes it (HEVC tiles, their layout, cut,
// turn and colours), for the pictures module to decode.
#pragma once

#include "common/BoxReader.h"
#include "common/FileIo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace converter {

// Whether the bytes begin as a HEIF file: an ftyp box of a HEIF brand.
bool IsHeif(const Bytes& file);

// The TIFF block (from its "II" or "MM") of the Exif item; throws FormatError
// when the file has none or it is not whole.
Bytes HeifExif(const Bytes& file);

// The boxes of a meta box that name and place its items.
struct HeifMeta {
    std::optional<BoxSpan> iinf;
    std::optional<BoxSpan> iloc;
    std::optional<BoxSpan> idat;
};
// Those of the meta box whose contents lie at meta in b.
HeifMeta ReadHeifMeta(const Bytes& b, const BoxSpan& meta);

// The id of the first item of a type ("Exif", "mime"); for a "mime" item,
// of that content type too ("application/rdf+xml").
std::optional<uint32_t> HeifItemOfType(const Bytes& b, const BoxSpan& iinf, const std::string& type,
                                       const std::string& contentType = {});

// Reads length bytes of the file at offset.
using FileRangeReader = std::function<Bytes(uint64_t offset, uint64_t length)>;
// An item's bytes, as its extents say: those in the file read through
// readFile, those in the meta box's idat from b. Throws FormatError when an
// extent lies outside the file or its idat, or the item would be larger
// than the file or than largest bytes; what names the item in the message.
Bytes HeifItemData(const Bytes& b, const HeifMeta& meta, uint32_t item, const FileRangeReader& readFile,
                   uint64_t fileSize, uint64_t largest, const std::string& what);

// A HEIF file's primary picture as its boxes describe it.
struct HeifPicture {
    // The HEVC decoder's configuration (the hvcC box's contents), the same
    // for every tile.
    Bytes config;
    // Each tile's coded picture (NAL units, each after its length), row by
    // row; one for a picture that is no grid.
    std::vector<Bytes> tiles;
    uint32_t columns = 1;
    uint32_t rows = 1;
    // One tile's size, as its ispe says.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    // The picture's size: the tiles laid out cut to it from their top left.
    uint32_t width = 0;
    uint32_t height = 0;
    // Its clean aperture (clap) within that, in pixels; the whole when it
    // has none.
    uint32_t cropLeft = 0;
    uint32_t cropTop = 0;
    uint32_t cropWidth = 0;
    uint32_t cropHeight = 0;
    // Then turned by quarter turns anticlockwise (irot), then mirrored
    // (imir): 0 not, 1 left and right change places, 2 top and bottom.
    int anticlockwiseTurns = 0;
    int mirror = 0;
    // Its colour profile (colr prof or rICC), and its colour fields (colr
    // nclx): -1 where the file says none.
    Bytes iccProfile;
    // The file's Exif data, its TIFF block as HeifExif reads it; empty where
    // it has none whole.
    Bytes exif;
    int primaries = -1;
    int transfer = -1;
    int matrix = -1;
    int fullRange = -1;
    // Items the picture's HDR is made of, where the file has them: Apple's
    // gain map (an auxiliary picture of urn:com:apple:photo:2020:aux:hdrgainmap)
    // and a tone map item (tmap) derived from the picture.
    std::optional<uint32_t> gainMapItem;
    std::optional<uint32_t> toneMapItem;

    // The size it is shown at: after the cut and the turn.
    uint32_t shownWidth() const { return anticlockwiseTurns % 2 ? cropHeight : cropWidth; }
    uint32_t shownHeight() const { return anticlockwiseTurns % 2 ? cropWidth : cropHeight; }
};

// The largest pictures and grids read: more than any camera's.
constexpr uint32_t MaxHeifSide = 1 << 15;
constexpr uint64_t MaxHeifPixels = uint64_t(1) << 28;
constexpr uint32_t MaxHeifTiles = 4096;

// The primary picture of a HEIF file. Throws FormatError, with the reason,
// for a file that is no HEIF, whose primary picture is missing or not
// whole, coded as anything but HEVC (a grid of HEVC tiles included), or
// larger than the bounds above.
HeifPicture ReadHeifPicture(const ByteSource& file);

} // namespace converter
