#include "Heif.h"

#include "common/BoxReader.h"
#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace converter {

namespace {

std::optional<BoxSpan> Find(const std::vector<BoxSpan>& boxes, const std::string& type) {
    for (const BoxSpan& s : boxes)
        if (s.type == type)
            return s;
    return std::nullopt;
}

// A null-terminated text of an item information entry.
std::string CText(BoxReader& r) {
    std::string text;
    while (r.left() > 0) {
        const char c = char(r.u8());
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

} // namespace

bool IsHeif(const Bytes& file) {
    if (file.size() < 12 || std::memcmp(&file[4], "ftyp", 4) != 0)
        return false;
    const size_t end = std::min<size_t>(file.size(), ReadU32(&file[0]));
    for (size_t at = 8; at + 4 <= end; at += 4) {
        const std::string brand(reinterpret_cast<const char*>(&file[at]), 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "heim" || brand == "heis")
            return true;
    }
    return false;
}

std::optional<uint32_t> HeifItemOfType(const Bytes& b, const BoxSpan& iinf, const std::string& type,
                                       const std::string& contentType) {
    BoxReader f(b, iinf);
    const uint8_t version = f.versionAndFlags().version;
    f.read(version == 0 ? 2 : 4); // the entry count
    for (const BoxSpan& infe : f.boxes()) {
        if (infe.type != "infe")
            continue;
        BoxReader e(b, infe);
        const uint8_t v = e.versionAndFlags().version;
        if (v < 2)
            continue;
        const uint32_t id = uint32_t(e.read(v == 2 ? 2 : 4));
        e.u16(); // protection index
        if (e.text(4) != type)
            continue;
        if (contentType.empty())
            return id;
        CText(e); // the item's name
        if (CText(e) == contentType)
            return id;
    }
    return std::nullopt;
}

Bytes HeifItemData(const Bytes& b, const HeifMeta& meta, uint32_t item, const FileRangeReader& readFile,
                   uint64_t fileSize, uint64_t largest, const std::string& what) {
    if (!meta.iloc)
        throw FormatError("the HEIF file's " + what + " has no place");
    // The item's place: its extents, in the file or in the idat box.
    BoxReader f(b, *meta.iloc);
    const uint8_t version = f.versionAndFlags().version;
    const uint8_t sizes = f.u8(), more = f.u8();
    const size_t offsetSize = size_t(sizes >> 4), lengthSize = size_t(sizes & 15);
    const size_t baseSize = size_t(more >> 4), indexSize = version >= 1 ? size_t(more & 15) : 0;
    const uint64_t count = f.read(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t id = f.read(version < 2 ? 2 : 4);
        const uint64_t method = version >= 1 ? f.u16() & 15 : 0;
        f.u16(); // data reference index
        const uint64_t base = f.read(baseSize);
        const uint64_t extents = f.u16();
        Bytes data;
        for (uint64_t e = 0; e < extents; ++e) {
            f.read(indexSize);
            const uint64_t offset = base + f.read(offsetSize);
            const uint64_t length = f.read(lengthSize);
            if (id != item)
                continue;
            if (method > 1 || (method == 1 && !meta.idat))
                throw FormatError("the HEIF file's " + what + " lies outside it");
            const uint64_t limit = method == 1 ? meta.idat->end - meta.idat->begin : fileSize;
            if (offset > limit || length > limit - offset)
                throw FormatError("the HEIF file's " + what + " lies outside it");
            // Extents that overlap may add up to more than the file: an
            // item is never larger than the file that holds it.
            if (length > fileSize - data.size())
                throw FormatError("the HEIF file's " + what + " is larger than the file");
            if (length > largest - data.size())
                throw FormatError("the HEIF file's " + what + " is more than " + std::to_string(largest) +
                                  " bytes long, more than any photo's");
            if (method == 1) {
                const size_t from = meta.idat->begin + size_t(offset);
                data.insert(data.end(), b.begin() + long(from), b.begin() + long(from + length));
            } else {
                const Bytes extent = readFile(offset, length);
                data.insert(data.end(), extent.begin(), extent.end());
            }
        }
        if (id == item)
            return data;
    }
    throw FormatError("the HEIF file's " + what + " has no place");
}

HeifMeta ReadHeifMeta(const Bytes& b, const BoxSpan& meta) {
    BoxReader metaBox(b, meta);
    metaBox.versionAndFlags();
    const std::vector<BoxSpan> boxes = metaBox.boxes();
    return {Find(boxes, "iinf"), Find(boxes, "iloc"), Find(boxes, "idat")};
}

Bytes HeifExif(const Bytes& b) {
    // The whole boxes at the top: bytes of a photo cut before the movie
    // after it (a Motion Photo's mpvd) end in that box's header.
    std::optional<BoxSpan> meta;
    for (const BoxAt& box : WalkBoxes(MemoryBytes(b), 0, b.size()).list) {
        if (box.type == "meta") {
            meta = BoxSpan{box.type, size_t(box.contents()), size_t(box.end())};
            break;
        }
    }
    if (!meta)
        throw FormatError("the HEIF file has no meta box");
    const HeifMeta parts = ReadHeifMeta(b, *meta);
    const std::optional<uint32_t> item = parts.iinf ? HeifItemOfType(b, *parts.iinf, "Exif") : std::nullopt;
    if (!item || !parts.iloc)
        throw FormatError("the HEIF file has no Exif item");
    const Bytes data = HeifItemData(
        b, parts, *item,
        [&](uint64_t offset, uint64_t length) {
            return Bytes(b.begin() + long(offset), b.begin() + long(offset + length));
        },
        b.size(), b.size(), "Exif item");
    // Its first four bytes tell where the TIFF block begins after them.
    if (data.size() < 4)
        throw FormatError("the HEIF file's Exif item is empty");
    const size_t start = 4 + ReadU32(data.data());
    if (start + 8 > data.size())
        throw FormatError("the HEIF file's Exif item is cut short");
    return Bytes(data.begin() + long(start), data.end());
}

} // namespace converter
