/*
 * Reads a HEIF photo's box structure into what a decoder needs: the coded HEVC tiles, their shared
 * configuration, the size, crop, turn, mirror and colours, and the Exif block. The meta box is
 * loaded on its own and turned into tables of item types, references and properties; from the
 * primary item the code then follows these to the tiles and fetches their bytes through the iloc
 * table. Box spans are positions in the buffer they were read from, so each must be used with that
 * same buffer. Sizes and counts taken from the file are checked against limits along the way, and
 * a file that breaks them ends in FormatError. Exif can also be taken from a file held wholly in
 * memory, by way of the same item lookup.
 */
#include "Heif.h"

#include "common/BoxReader.h"
#include "common/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace converter {

namespace {

// The first match in file order wins when a type occurs twice.
std::optional<BoxSpan> Find(const std::vector<BoxSpan>& boxes, const std::string& type) {
    for (const BoxSpan& s : boxes)
        if (s.type == type)
            return s;
    return std::nullopt;
}

// A null-terminated text of an item information entry.
std::string CText(BoxReader& r) {
    // The text also ends where the box does, so a last string without its zero byte is still
    // accepted.
    std::string text;
    while (r.left() > 0) {
        const char c = char(r.u8());
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

// The TIFF block (from its "II" or "MM") of the first Exif item of a meta
// box, whose boxes lie in b and whose items are read through readFile;
// throws FormatError when there is none or it is not whole.
Bytes ExifItemTiff(const Bytes& b, const HeifMeta& parts, const FileRangeReader& readFile,
                   uint64_t fileSize) {
    // Without an iinf box there is no item list to search, which ends in the same error as a list
    // that has no Exif entry.
    const std::optional<uint32_t> item = parts.iinf ? HeifItemOfType(b, *parts.iinf, "Exif") : std::nullopt;
    if (!item || !parts.iloc)
        throw FormatError("the HEIF file has no Exif item");
    // The file's size serves as both limits here: the Exif item has no tighter bound of its own.
    const Bytes data = HeifItemData(b, parts, *item, readFile, fileSize, fileSize, "Exif item");
    // Its first four bytes tell where the TIFF block begins after them.
    if (data.size() < 4)
        throw FormatError("the HEIF file's Exif item is empty");
    // The count starts after the four bytes themselves: a value of 6, which skips an "Exif" and
    // two zeros, gives start 10. The eight bytes then required are the length of a TIFF header.
    const size_t start = 4 + ReadU32(data.data());
    if (start + 8 > data.size())
        throw FormatError("the HEIF file's Exif item is cut short");
    return Bytes(data.begin() + long(start), data.end());
}

} // namespace

// Steps through the ftyp box in fours from the major brand at 8. The minor version at 12 is
// compared too, before the compatible brands from 16 on. The box's stated length is cut to the
// bytes given, so the start of a file is enough, but a brand beyond those bytes is not seen.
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

// Gives the id of the first matching entry in list order. The content type matters for entries
// such as "mime" ones, where the item type alone does not tell XMP from other data; left empty, it
// is not compared.
std::optional<uint32_t> HeifItemOfType(const Bytes& b, const BoxSpan& iinf, const std::string& type,
                                       const std::string& contentType) {
    BoxReader f(b, iinf);
    const uint8_t version = f.versionAndFlags().version;
    // The count is read only to get past it; the entries are found by walking the boxes that
    // follow.
    f.read(version == 0 ? 2 : 4); // the entry count
    for (const BoxSpan& infe : f.boxes()) {
        if (infe.type != "infe")
            continue;
        BoxReader e(b, infe);
        const uint8_t v = e.versionAndFlags().version;
        // Entries before version 2 carry no item type, so there is nothing to compare.
        if (v < 2)
            continue;
        // Version 2 entries have 16-bit ids, version 3 ones 32-bit ids; the wrong width would
        // shift the fields after it.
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

// Walks the iloc table to the item's entry and joins its extents in the order listed. b must be
// the buffer that meta's spans were made from, while offsets given to readFile count from the
// start of the file.
Bytes HeifItemData(const Bytes& b, const HeifMeta& meta, uint32_t item, const FileRangeReader& readFile,
                   uint64_t fileSize, uint64_t largest, const std::string& what) {
    if (!meta.iloc)
        throw FormatError("the HEIF file's " + what + " has no place");
    // The item's place: its extents, in the file or in the idat box.
    BoxReader f(b, *meta.iloc);
    const uint8_t version = f.versionAndFlags().version;
    const uint8_t sizes = f.u8(), more = f.u8();
    // Each half byte is the width of a field in bytes: 0x44 means four-byte offsets and four-byte
    // lengths. A width of 0 means the field is left out. Version 0 has no index field, and its
    // half byte is reserved.
    const size_t offsetSize = size_t(sizes >> 4), lengthSize = size_t(sizes & 15);
    const size_t baseSize = size_t(more >> 4), indexSize = version >= 1 ? size_t(more & 15) : 0;
    const uint64_t count = f.read(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t id = f.read(version < 2 ? 2 : 4);
        // Method 0 counts offsets from the start of the file, method 1 from the idat box's
        // contents. Others are refused below, but only for the item asked for.
        const uint64_t method = version >= 1 ? f.u16() & 15 : 0;
        f.u16(); // data reference index
        const uint64_t base = f.read(baseSize);
        const uint64_t extents = f.u16();
        Bytes data;
        for (uint64_t e = 0; e < extents; ++e) {
            f.read(indexSize);
            const uint64_t offset = base + f.read(offsetSize);
            const uint64_t length = f.read(lengthSize);
            // Other items' extents are skipped only after their fields are read: entries vary in
            // length, so the next one is found only by reading through this one.
            if (id != item)
                continue;
            if (method > 1 || (method == 1 && !meta.idat))
                throw FormatError("the HEIF file's " + what + " lies outside it");
            const uint64_t limit = method == 1 ? meta.idat->end - meta.idat->begin : fileSize;
            // The offset is tested first so that the subtraction cannot wrap. With a limit of 100,
            // offset 90 and length 20, the 20 exceeds the 10 left and the extent is refused.
            if (offset > limit || length > limit - offset)
                throw FormatError("the HEIF file's " + what + " lies outside it");
            // Extents that overlap may add up to more than the file: an
            // item is never larger than the file that holds it.
            if (length > fileSize - data.size())
                throw FormatError("the HEIF file's " + what + " is larger than the file");
            // Both size checks come before the read, so a false length is refused before its bytes
            // are fetched. The sum so far has passed the same checks, which keeps the subtractions
            // from going below zero.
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
        // The first entry with the id decides; one with no extents gives empty bytes, not an
        // error.
        if (id == item)
            return data;
    }
    throw FormatError("the HEIF file's " + what + " has no place");
}

// Version and flags come before the child boxes and must be read first, or the walk would start
// four bytes early. A box that is absent stays empty here, and the callers decide whether they can
// do without it.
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
            // The span covers the contents without the header, which is where ReadHeifMeta starts
            // reading.
            meta = BoxSpan{box.type, size_t(box.contents()), size_t(box.end())};
            break;
        }
    }
    if (!meta)
        throw FormatError("the HEIF file has no meta box");
    return ExifItemTiff(
        b, ReadHeifMeta(b, *meta),
        [&](uint64_t offset, uint64_t length) {
            // HeifItemData has checked offset and length against b.size() before it calls this, so
            // the copy stays inside b.
            return Bytes(b.begin() + long(offset), b.begin() + long(offset + length));
        },
        b.size());
}

namespace {

// 16 MiB. The meta box is read into memory whole, so its stated size is checked against this
// first.
constexpr uint64_t MaxMetaBytes = 16 << 20;
// The coded bytes of one picture at most: more than any photo's.
constexpr uint64_t MaxCodedBytes = 1u << 30;
// The auxiliary type that marks an item as the gain map; it is compared as a whole string.
const std::string AppleGainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";

// What the meta box says of its items.
struct Items {
    // The spans in places and properties are positions in these bytes, not in the file.
    Bytes meta;      // the meta box, its header included
    HeifMeta places; // its iinf, iloc and idat
    uint32_t primary = 0;
    std::map<uint32_t, std::string> types;
    // References of a type from an item, in order: "dimg" 49 -> 1, 2, ...
    std::map<std::pair<std::string, uint32_t>, std::vector<uint32_t>> references;
    std::vector<BoxSpan> properties;                      // ipco's, in order
    // An item without an entry has no properties. Indices are kept as read and are checked against
    // the list only when looked up.
    std::map<uint32_t, std::vector<uint32_t>> associated; // item -> property indices (1-based)
};

std::string Describe(uint32_t item) {
    return "item " + std::to_string(item);
}

// Reads the meta box alone and fills the tables from it; picture data stays in the file until
// ItemBytes asks for it. Only the primary item is required here. An absent iinf, iref or iprp
// leaves its tables empty, and the lookups that need them fail later with a reason.
Items ReadItems(const ByteSource& file) {
    std::optional<BoxAt> metaBox;
    WalkBoxes(file, 0, file.size(), [&](const BoxAt& box) {
        if (box.type != "meta")
            return true;
        metaBox = box;
        return false;
    });
    if (!metaBox)
        throw FormatError("the HEIF file has no meta box");
    if (metaBox->size > MaxMetaBytes)
        throw FormatError("the HEIF file's meta box is larger than any photo's");
    Items items;
    // The meta box alone, its places counted from its header.
    items.meta = file.read(metaBox->offset, size_t(metaBox->size));
    // Positions now count from the start of items.meta: with a header of 8 bytes the contents run
    // from 8 to its end.
    const BoxSpan meta{"meta", size_t(metaBox->header), items.meta.size()};
    items.places = ReadHeifMeta(items.meta, meta);
    BoxReader metaReader(items.meta, meta);
    metaReader.versionAndFlags();
    const std::vector<BoxSpan> boxes = metaReader.boxes();
    const std::optional<BoxSpan> pitm = Find(boxes, "pitm");
    if (!pitm)
        throw FormatError("the HEIF file names no primary picture");
    {
        BoxReader r(items.meta, *pitm);
        const uint8_t version = r.versionAndFlags().version;
        items.primary = uint32_t(r.read(version == 0 ? 2 : 4));
    }
    if (items.places.iinf) {
        BoxReader r(items.meta, *items.places.iinf);
        const uint8_t version = r.versionAndFlags().version;
        r.read(version == 0 ? 2 : 4);
        for (const BoxSpan& infe : r.boxes()) {
            if (infe.type != "infe")
                continue;
            BoxReader e(items.meta, infe);
            const uint8_t v = e.versionAndFlags().version;
            if (v < 2)
                continue;
            const uint32_t id = uint32_t(e.read(v == 2 ? 2 : 4));
            e.u16(); // protection index
            // An id listed twice keeps its last type.
            items.types[id] = e.text(4);
        }
    }
    if (const std::optional<BoxSpan> iref = Find(boxes, "iref")) {
        BoxReader r(items.meta, *iref);
        // Version 0 has 16-bit item ids, later ones 32-bit, for the source and the targets alike.
        const size_t idSize = r.versionAndFlags().version == 0 ? 2 : 4;
        for (const BoxSpan& reference : r.boxes()) {
            BoxReader e(items.meta, reference);
            const uint32_t from = uint32_t(e.read(idSize));
            const uint16_t count = e.u16();
            // A second box with the same type and source adds to the list. The order must be kept,
            // since a grid's tiles are placed by it.
            std::vector<uint32_t>& to = items.references[{reference.type, from}];
            for (uint16_t i = 0; i < count; ++i)
                to.push_back(uint32_t(e.read(idSize)));
        }
    }
    if (const std::optional<BoxSpan> iprp = Find(boxes, "iprp")) {
        const std::vector<BoxSpan> parts = BoxReader(items.meta, *iprp).boxes();
        if (const std::optional<BoxSpan> ipco = Find(parts, "ipco"))
            items.properties = BoxReader(items.meta, *ipco).boxes();
        // There may be several ipma boxes, for instance with different versions or flags, so all
        // of them are gathered into one map.
        for (const BoxSpan& ipma : parts) {
            if (ipma.type != "ipma")
                continue;
            BoxReader r(items.meta, ipma);
            const BoxReader::VersionFlags vf = r.versionAndFlags();
            const uint32_t count = r.u32();
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t id = uint32_t(r.read(vf.version < 1 ? 2 : 4));
                const uint8_t associations = r.u8();
                std::vector<uint32_t>& list = items.associated[id];
                for (uint8_t a = 0; a < associations; ++a) {
                    // Flag bit 0 chooses two-byte associations over one-byte ones. The top bit
                    // marks a property as essential and is masked off: 0x83 and 0x8003 both give
                    // index 3.
                    const uint32_t index = (vf.flags & 1) ? r.u16() & 0x7FFF : r.u8() & 0x7F;
                    // Index 0 means no property, and leaving it out here is what makes index - 1
                    // valid in PropertiesOf.
                    if (index > 0)
                        list.push_back(index);
                }
            }
        }
    }
    return items;
}

// The properties of an item, in the order its association lists them.
std::vector<BoxSpan> PropertiesOf(const Items& items, uint32_t item) {
    std::vector<BoxSpan> out;
    const auto it = items.associated.find(item);
    if (it == items.associated.end())
        return out;
    for (const uint32_t index : it->second) {
        // Indices count from 1, so with five properties 5 is the last valid one and 6 is refused.
        if (index > items.properties.size())
            throw FormatError("the HEIF file's " + Describe(item) + " has a property it does not hold");
        out.push_back(items.properties[index - 1]);
    }
    return out;
}

std::optional<BoxSpan> PropertyOf(const Items& items, uint32_t item, const std::string& type) {
    for (const BoxSpan& p : PropertiesOf(items, item))
        if (p.type == type)
            return p;
    return std::nullopt;
}

// Never returns a zero side, which lets ReadHeifPicture use a tile width of 0 to mean that no tile
// has been read yet.
std::pair<uint32_t, uint32_t> ImageSize(const Items& items, uint32_t item) {
    const std::optional<BoxSpan> ispe = PropertyOf(items, item, "ispe");
    if (!ispe)
        throw FormatError("the HEIF file's " + Describe(item) + " has no size");
    BoxReader r(items.meta, *ispe);
    r.versionAndFlags();
    const uint32_t width = r.u32(), height = r.u32();
    if (width == 0 || height == 0 || width > MaxHeifSide || height > MaxHeifSide)
        throw FormatError("the HEIF file's " + Describe(item) + " is " + std::to_string(width) + "x" +
                          std::to_string(height) + ", no photo's size");
    return {width, height};
}

// The item table comes from items.meta, but offsets are checked against the whole file and read
// from it; data in the idat box is copied from items.meta instead.
Bytes ItemBytes(const ByteSource& file, const Items& items, uint32_t item, uint64_t largest) {
    return HeifItemData(
        items.meta, items.places, item,
        [&](uint64_t offset, uint64_t length) { return file.read(offset, size_t(length)); }, file.size(),
        largest, Describe(item));
}

// A clean aperture's fraction, as a number.
double Fraction(BoxReader& r) {
    // Read as signed, since the offsets of a crop's centre may be negative.
    const int32_t numerator = int32_t(r.u32());
    const int32_t denominator = int32_t(r.u32());
    if (denominator == 0)
        throw FormatError("the HEIF file's clean aperture divides by zero");
    return double(numerator) / double(denominator);
}

// Needs the picture's final width and height, so it must run after they are set and checked. The
// box gives a size and the distance between the two centres, from which the left and top edges are
// worked out.
void ReadCrop(const Items& items, const BoxSpan& clap, HeifPicture& picture) {
    BoxReader r(items.meta, clap);
    const double width = Fraction(r), height = Fraction(r);
    const double horizontal = Fraction(r), vertical = Fraction(r);
    // Its centre is the picture's, moved by the offsets.
    const double left = horizontal + (picture.width - 1) / 2.0 - (width - 1) / 2.0;
    const double top = vertical + (picture.height - 1) / 2.0 - (height - 1) / 2.0;
    const auto whole = [](double v) { return std::llround(v); };
    // Edges that fall between pixels are rounded: a crop of 4001 in 4032 starts at 15.5 and
    // becomes 16. The bounds are checked on the rounded numbers, the ones the picture keeps.
    const long long l = whole(left), t = whole(top), w = whole(width), h = whole(height);
    if (l < 0 || t < 0 || w <= 0 || h <= 0 || l + w > picture.width || t + h > picture.height)
        throw FormatError("the HEIF file's clean aperture lies outside its picture");
    picture.cropLeft = uint32_t(l);
    picture.cropTop = uint32_t(t);
    picture.cropWidth = uint32_t(w);
    picture.cropHeight = uint32_t(h);
}

// A picture may have both kinds of colr box. The two fill separate fields, so neither displaces
// the other; of several ICC profiles the first is kept, of several nclx boxes the last.
void ReadColour(const Items& items, const BoxSpan& colr, HeifPicture& picture) {
    BoxReader r(items.meta, colr);
    const std::string kind = r.text(4);
    if (kind == "nclx") {
        picture.primaries = r.u16();
        picture.transfer = r.u16();
        picture.matrix = r.u16();
        // The full-range flag is the byte's top bit; the other seven are reserved.
        picture.fullRange = r.u8() >> 7;
    } else if ((kind == "prof" || kind == "rICC") && picture.iccProfile.empty()) {
        picture.iccProfile = r.bytes(r.left());
    }
}

} // namespace

// Works in an order the later steps rely on: tiles first, then the picture's size and its checks,
// then the crop, which is measured against that size, and last the colours, Exif and related
// items.
HeifPicture ReadHeifPicture(const ByteSource& file) {
    if (!IsHeif(file.read(0, size_t(std::min<uint64_t>(file.size(), 64)))))
        throw FormatError("not a HEIF file");
    const Items items = ReadItems(file);
    const uint32_t primary = items.primary;
    const auto typeOf = [&](uint32_t item) {
        const auto it = items.types.find(item);
        if (it == items.types.end())
            throw FormatError("the HEIF file's " + Describe(item) + " is not in its item list");
        return it->second;
    };
    HeifPicture picture;
    std::vector<uint32_t> tiles;
    const std::string type = typeOf(primary);
    if (type == "grid") {
        // A grid's description is 8 bytes, or 12 with 32-bit sizes, so 64 leaves ample room and
        // stops a false length early.
        const Bytes grid = ItemBytes(file, items, primary, 64);
        BoxReader r(grid, "the HEIF file's grid");
        r.u8(); // version
        const bool wide = r.u8() & 1;
        // Rows and columns are stored less one: bytes 5 and 7 mean 6 rows of 8 columns, for which
        // 48 tiles must be named.
        picture.rows = uint32_t(r.u8()) + 1;
        picture.columns = uint32_t(r.u8()) + 1;
        picture.width = uint32_t(r.read(wide ? 4 : 2));
        picture.height = uint32_t(r.read(wide ? 4 : 2));
        const auto it = items.references.find({"dimg", primary});
        if (it != items.references.end())
            tiles = it->second;
        if (tiles.size() != size_t(picture.rows) * picture.columns)
            throw FormatError("the HEIF file's grid of " + std::to_string(picture.columns) + "x" +
                              std::to_string(picture.rows) + " tiles names " + std::to_string(tiles.size()));
    } else if (type == "hvc1") {
        // A picture coded in one piece is handled as a single tile, so the loop below serves both
        // kinds.
        tiles = {primary};
    } else {
        throw FormatError("the HEIF file's picture is coded as " + BoxTypeText(type) + ", not HEVC");
    }
    // Checked before any tile's bytes are read.
    if (tiles.size() > MaxHeifTiles)
        throw FormatError("the HEIF file's picture has more tiles than any photo's");

    // The limit is shared by all the tiles: after 300 MiB have been read, the next tile may be 724
    // MiB at most.
    uint64_t coded = 0;
    for (const uint32_t tile : tiles) {
        if (typeOf(tile) != "hvc1")
            throw FormatError("the HEIF file's grid holds a tile coded as " + BoxTypeText(typeOf(tile)) +
                              ", not HEVC");
        const std::optional<BoxSpan> hvcC = PropertyOf(items, tile, "hvcC");
        if (!hvcC)
            throw FormatError("the HEIF file's " + Describe(tile) + " has no decoder configuration");
        const Bytes config(items.meta.begin() + long(hvcC->begin), items.meta.begin() + long(hvcC->end));
        // One configuration is kept for the whole picture, so every tile's must match the first
        // one's byte for byte.
        if (picture.config.empty())
            picture.config = config;
        else if (config != picture.config)
            throw FormatError("the HEIF file's tiles are coded in different ways");
        const auto [width, height] = ImageSize(items, tile);
        if (picture.tileWidth == 0) {
            picture.tileWidth = width;
            picture.tileHeight = height;
        } else if (width != picture.tileWidth || height != picture.tileHeight) {
            throw FormatError("the HEIF file's tiles differ in size");
        }
        picture.tiles.push_back(ItemBytes(file, items, tile, MaxCodedBytes - coded));
        coded += picture.tiles.back().size();
    }
    // A single picture takes its size from its own ispe; a grid has already given its size in its
    // description.
    if (type == "hvc1") {
        picture.width = picture.tileWidth;
        picture.height = picture.tileHeight;
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > MaxHeifSide ||
        picture.height > MaxHeifSide || uint64_t(picture.width) * picture.height > MaxHeifPixels)
        throw FormatError("the HEIF file's picture is " + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + ", no photo's size");
    // Tiles may reach past the picture but not fall short: 8 columns of 512 make 4096, enough for
    // a width of 4032, while 7 make 3584 and are refused. The products are 64-bit so that they
    // cannot wrap.
    if (uint64_t(picture.tileWidth) * picture.columns < picture.width ||
        uint64_t(picture.tileHeight) * picture.rows < picture.height)
        throw FormatError("the HEIF file's tiles do not cover its picture");
    // The crop starts as the whole picture, so it is valid even when there is no clap box.
    picture.cropWidth = picture.width;
    picture.cropHeight = picture.height;

    // The cut, the turn and the mirror, which a picture applies in that
    // order (MIAF's): one that lists them otherwise is refused.
    int step = 0;
    for (const BoxSpan& p : PropertiesOf(items, primary)) {
        // Each kind has a rank that must rise: clap then imir passes (1, 3), while imir then irot
        // (3, 2) or a second irot (2, 2) is refused. Other properties have rank 0 and may stand
        // anywhere.
        const int order = p.type == "clap" ? 1 : p.type == "irot" ? 2 : p.type == "imir" ? 3 : 0;
        if (order > 0 && order <= step)
            throw FormatError("the HEIF file cuts, turns or mirrors its picture in an order no photo has");
        step = std::max(step, order);
        if (p.type == "clap") {
            ReadCrop(items, p, picture);
        } else if (p.type == "irot") {
            BoxReader r(items.meta, p);
            // The low two bits count quarter turns, so 3 means 270 degrees anticlockwise.
            picture.anticlockwiseTurns = r.u8() & 3;
        } else if (p.type == "imir") {
            BoxReader r(items.meta, p);
            const bool horizontalAxis = r.u8() & 1;
            picture.mirror = horizontalAxis ? 2 : 1;
        } else if (p.type == "colr") {
            ReadColour(items, p, picture);
        }
    }
    // A tile's own colour fields stand for the picture's where it says none.
    if (picture.iccProfile.empty() && picture.primaries < 0 && !tiles.empty())
        for (const BoxSpan& p : PropertiesOf(items, tiles.front()))
            if (p.type == "colr")
                ReadColour(items, p, picture);

    // Its Exif data, where the file has it whole; a picture without is a picture.
    try {
        // When this throws FormatError the assignment does not happen and picture.exif stays as it
        // was. Other kinds of exception are not caught here.
        picture.exif = ExifItemTiff(
            items.meta, items.places,
            [&](uint64_t offset, uint64_t length) { return file.read(offset, size_t(length)); }, file.size());
    } catch (const FormatError&) {
    }
    // These references point from the extra item to the picture, so the whole map is searched for
    // lists that hold the primary item. If several items qualify, the one with the highest id is
    // kept, as the map is sorted by type and then id.
    for (const auto& [key, to] : items.references) {
        if (std::find(to.begin(), to.end(), primary) == to.end())
            continue;
        if (key.first == "auxl") {
            if (const std::optional<BoxSpan> auxC = PropertyOf(items, key.second, "auxC")) {
                BoxReader r(items.meta, *auxC);
                r.versionAndFlags();
                if (CText(r) == AppleGainMap)
                    picture.gainMapItem = key.second;
            }
        } else if (key.first == "dimg" && items.types.count(key.second) &&
                   items.types.at(key.second) == "tmap") {
            // A tmap item names the pictures it is derived from: if item 50 is a tmap with dimg to
            // 49 and 51, and 49 is primary, this becomes 50. The count before it guards the
            // lookup, since a reference may come from an item that is not in the list.
            picture.toneMapItem = key.second;
        }
    }
    return picture;
}

} // namespace converter
