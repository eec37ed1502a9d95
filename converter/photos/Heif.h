// The Exif data of a HEIF still (the HEIC pictures of today's iPhones): the
// TIFF block of the file's Exif item, as its item location says.
#pragma once

#include "common/BoxReader.h"
#include "common/FileIo.h"

#include <functional>
#include <optional>
#include <string>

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

} // namespace converter
