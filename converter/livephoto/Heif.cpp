/*
 * Takes the Exif data out of a HEIF file by walking its boxes. BoxesIn splits a stretch of bytes
 * into Spans, which hold positions in the file and not copies of the contents. HeifExif goes from
 * the meta box to iinf, where ExifItem finds the item's id, and then to iloc, which tells where
 * that item's bytes lie. Fields reads the packed numbers of these boxes in order. A size or
 * position that does not fit the bytes at hand ends in a FormatError.
 */
#include "Heif.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace converter {

namespace {

// One box in a run of boxes: its type and the bytes it holds.
struct Span {
    std::string type;
    size_t begin = 0; // of its contents
    size_t end = 0;
};

// The boxes between begin and end; throws on a box that runs past end.
std::vector<Span> BoxesIn(const Bytes& b, size_t begin, size_t end) {
    std::vector<Span> boxes;
    // Fewer than eight bytes left cannot hold a box header; they are passed over without an error.
    for (size_t at = begin; at + 8 <= end;) {
        uint64_t size = ReadU32(&b[at]);
        size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, which makes the header
        // 16 bytes; a size of 0 means that the box runs to the end.
        if (size == 1) {
            if (at + 16 > end)
                throw FormatError("a HEIF box runs past its end");
            size = ReadU64(&b[at + 8]);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size below the header's would make the contents end before they begin, and a size of 0
        // here would keep the loop in place. Comparing with end - at cannot overflow, as at + size
        // could.
        if (size < header || size > end - at)
            throw FormatError("a HEIF box runs past its end");
        boxes.push_back({std::string(reinterpret_cast<const char*>(&b[at + 4]), 4), at + header, at + size});
        at += size;
    }
    return boxes;
}

std::optional<Span> Find(const std::vector<Span>& boxes, const std::string& type) {
    for (const Span& s : boxes)
        if (s.type == type)
            return s;
    return std::nullopt;
}

// Reads fields of a box one after the other, each checked against its end.
class Fields {
public:
    // The bytes are held by reference and must outlive this; at must not lie past end, or the
    // unsigned difference in read wraps.
    Fields(const Bytes& b, size_t at, size_t end) : m_b(b), m_at(at), m_end(end) {}
    uint64_t read(size_t width) {
        if (width > m_end - m_at)
            throw FormatError("a HEIF box is cut short");
        // Width 0 is a field the box leaves out: it reads as 0 and moves nothing, and no byte is
        // touched, as m_at may already stand at the end.
        const uint64_t v = width == 0 ? 0 : ReadUnsigned(&m_b[m_at], width, false);
        m_at += width;
        return v;
    }
    size_t at() const { return m_at; }

private:
    const Bytes& m_b;
    size_t m_at;
    size_t m_end;
};

// The id of the item of type Exif, from the item information box.
std::optional<uint32_t> ExifItem(const Bytes& b, const Span& iinf) {
    Fields f(b, iinf.begin, iinf.end);
    const uint64_t version = f.read(1);
    f.read(3);
    // The number of entries, two bytes in version 0 and four later, is only stepped over; the
    // entries are walked to the end of the box instead.
    f.read(version == 0 ? 2 : 4);
    for (const Span& infe : BoxesIn(b, f.at(), iinf.end)) {
        if (infe.type != "infe")
            continue;
        Fields e(b, infe.begin, infe.end);
        const uint64_t v = e.read(1);
        e.read(3);
        // Entries before version 2 have no four-letter item type to compare.
        if (v < 2)
            continue;
        const uint32_t id = uint32_t(e.read(v == 2 ? 2 : 4));
        e.read(2);                   // protection index
        if (e.read(4) == 0x45786966) // "Exif"
            return id;
    }
    return std::nullopt;
}

} // namespace

bool IsHeif(const Bytes& file) {
    if (file.size() < 12 || std::memcmp(&file[4], "ftyp", 4) != 0)
        return false;
    // The brands end with the ftyp box or with the file, whichever comes first. A box of 24 bytes
    // is looked at from 8, 12, 16 and 20; 12 is the minor version, between the major brand and the
    // compatible ones.
    const size_t end = std::min<size_t>(file.size(), ReadU32(&file[0]));
    for (size_t at = 8; at + 4 <= end; at += 4) {
        const std::string brand(reinterpret_cast<const char*>(&file[at]), 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "heim" || brand == "heis")
            return true;
    }
    return false;
}

Bytes HeifExif(const Bytes& b) {
    const std::optional<Span> meta = Find(BoxesIn(b, 0, b.size()), "meta");
    if (!meta || meta->end - meta->begin < 4)
        throw FormatError("the HEIF file has no meta box");
    // The contents of meta start with four bytes of version and flags, before the first inner box.
    const std::vector<Span> boxes = BoxesIn(b, meta->begin + 4, meta->end);
    const std::optional<Span> iinf = Find(boxes, "iinf");
    const std::optional<Span> iloc = Find(boxes, "iloc");
    const std::optional<uint32_t> item = iinf ? ExifItem(b, *iinf) : std::nullopt;
    if (!item || !iloc)
        throw FormatError("the HEIF file has no Exif item");
    const std::optional<Span> idat = Find(boxes, "idat");

    // The item's place: its extents, in the file or in the idat box.
    Fields f(b, iloc->begin, iloc->end);
    const uint64_t version = f.read(1);
    f.read(3);
    const uint64_t sizes = f.read(1), more = f.read(1);
    // Each half byte is the width of a field below: 0x44 means offsets and lengths of four bytes
    // each.
    const size_t offsetSize = size_t(sizes >> 4), lengthSize = size_t(sizes & 15);
    const size_t baseSize = size_t(more >> 4), indexSize = version >= 1 ? size_t(more & 15) : 0;
    const uint64_t count = f.read(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t id = f.read(version < 2 ? 2 : 4);
        // Where the offsets count from: 0 is the start of the file, 1 the start of the idat box's
        // contents. Version 0 has the file only.
        const uint64_t method = version >= 1 ? f.read(2) & 15 : 0;
        f.read(2); // data reference index
        const uint64_t base = f.read(baseSize);
        const uint64_t extents = f.read(2);
        Bytes data;
        for (uint64_t e = 0; e < extents; ++e) {
            f.read(indexSize);
            const uint64_t offset = base + f.read(offsetSize);
            const uint64_t length = f.read(lengthSize);
            // The fields of other items are read all the same, as their widths are the only way to
            // the next item.
            if (id != *item)
                continue;
            if (method > 1 || (method == 1 && !idat))
                throw FormatError("the HEIF file's Exif item lies outside it");
            const size_t origin = method == 1 ? idat->begin : 0;
            const size_t limit = method == 1 ? idat->end : b.size();
            // Subtracting in this order keeps the check from overflowing: length is compared with
            // what is left only once offset is known to fit.
            if (offset > limit - origin || length > limit - origin - offset)
                throw FormatError("the HEIF file's Exif item lies outside it");
            data.insert(data.end(), b.begin() + long(origin + offset),
                        b.begin() + long(origin + offset + length));
        }
        if (id != *item)
            continue;
        // Its first four bytes tell where the TIFF block begins after them.
        if (data.size() < 4)
            throw FormatError("the HEIF file's Exif item is empty");
        // With 6 in those four bytes the TIFF block begins at 10. The eight bytes asked for next
        // are the size of a TIFF header.
        const size_t start = 4 + ReadU32(data.data());
        if (start + 8 > data.size())
            throw FormatError("the HEIF file's Exif item is cut short");
        return Bytes(data.begin() + long(start), data.end());
    }
    throw FormatError("the HEIF file's Exif item has no place");
}

} // namespace converter
