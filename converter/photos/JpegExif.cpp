/*
 * Reads and rewrites the metadata of a JPEG held in memory: its Exif block with Apple's content
 * identifier, its colour profile, its comments and its frame size. The functions first split the
 * file into segments; those after Exif data then take the TIFF block out of the APP1 segment as a
 * Tiff, which does the bounds checks and byte order for the rest. WithContentIdentifier appends
 * new directories to that block and points its header at them, while WithoutContentIdentifier and
 * WithExifOf overwrite values where they stand. Changed pictures are returned as new bytes, with
 * the coded picture copied as it is. Damaged Exif data ends in a FormatError, while a missing
 * field mostly gives an empty result or the unchanged input.
 */
#include "JpegExif.h"

#include "common/ByteOrder.h"
#include "common/FileIo.h"
#include "photos/JpegSegments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace converter {

namespace {

constexpr uint16_t TagExifIfd = 0x8769;
constexpr uint16_t TagGpsIfd = 0x8825;
constexpr uint16_t TagMakerNote = 0x927C;
constexpr uint16_t TagAppleContentId = 0x0011;
// Spelled out byte by byte so that sizeof is exactly the six bytes compared and skipped; a string
// literal would count one more for its own ending zero.
const char ExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
const char AppleHeader[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
// The note's directory follows its 14-byte header directly. Offsets inside the note count from the
// note's first byte, not from the start of the TIFF block.
constexpr size_t AppleIfdStart = sizeof AppleHeader;

// A TIFF block in either byte order.
struct Tiff {
    // Starts at the byte order mark, so an offset stored in the block is an index into data as it
    // stands.
    Bytes data;
    bool little = false;

    uint16_t u16(size_t at) const {
        need(at, 2);
        return uint16_t(ReadUnsigned(&data[at], 2, little));
    }
    uint32_t u32(size_t at) const {
        need(at, 4);
        return uint32_t(ReadUnsigned(&data[at], 4, little));
    }
    void put16(Bytes& b, uint16_t v) const { AppendUnsigned(b, v, 2, little); }
    void put32(Bytes& b, uint32_t v) const { AppendUnsigned(b, v, 4, little); }
    void set32(size_t at, uint32_t v) {
        need(at, 4);
        WriteUnsigned(&data[at], v, 4, little);
    }
    // Every read and write by offset that comes from the file has to pass here first, since those
    // offsets and counts may be anything. The second test catches a sum that wraps round past zero
    // and would otherwise look small.
    void need(size_t at, size_t n) const {
        if (at + n > data.size() || at + n < at)
            throw FormatError("Exif data runs past its segment");
    }
    // The entries of the directory at offset, as raw 12-byte records.
    std::vector<Bytes> entries(size_t at, uint32_t* next) const {
        const uint16_t count = u16(at);
        // Two bytes of count, twelve for each entry and four for the offset of the next directory
        // must all be there; a directory cut short throws before anything is copied.
        need(at + 2, size_t(count) * 12 + 4);
        std::vector<Bytes> out;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t e = at + 2 + size_t(i) * 12;
            // The records stay in this block's byte order, so they can go back unchanged through
            // appendIfd, but only into a block of the same order.
            out.emplace_back(data.begin() + long(e), data.begin() + long(e + 12));
        }
        if (next)
            *next = u32(at + 2 + size_t(count) * 12);
        return out;
    }
    uint16_t tagOf(const Bytes& entry) const { return uint16_t(ReadUnsigned(entry.data(), 2, little)); }
    Bytes entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) const {
        Bytes e;
        put16(e, tag);
        put16(e, type);
        put32(e, count);
        put32(e, value);
        return e;
    }
    // A field's value in this block's byte order.
    Bytes valueOf(const ExifField& f) const {
        // Text and undefined data come from bytes, numeric fields from numbers. Text gets its
        // ending zero here, and countOf then counts it as TIFF wants.
        Bytes v = f.bytes;
        if (f.type == ExifAscii)
            v.push_back(0);
        // A rational is written as two 4-byte numbers, numerator then denominator, so it shares
        // the width of a LONG: {72, 1} becomes eight bytes, which countOf turns into a count of
        // one.
        const size_t width = f.type == ExifShort ? 2 : 4;
        if (f.type == ExifShort || f.type == ExifLong || f.type == ExifRational) {
            for (uint32_t n : f.numbers)
                AppendUnsigned(v, n, width, little);
        }
        return v;
    }
    static uint32_t countOf(const ExifField& f, size_t valueSize) {
        switch (f.type) {
        case ExifShort:
            return uint32_t(valueSize / 2);
        case ExifLong:
            return uint32_t(valueSize / 4);
        case ExifRational:
            return uint32_t(valueSize / 8);
        default:
            return uint32_t(valueSize);
        }
    }
    // Appends a directory at the (even) end, its entries sorted by tag and
    // the values of the new fields that do not fit in an entry after it;
    // returns its offset.
    uint32_t appendIfd(std::vector<Bytes> list, const std::vector<ExifField>& fields, uint32_t next) {
        // TIFF wants directories at even offsets. Data is only ever added at the end, so offsets
        // in the old entries stay right.
        if (data.size() % 2)
            data.push_back(0);
        const uint32_t at = uint32_t(data.size());
        // Must be taken before the loop, which adds the fields to list. The values start right
        // after the directory: in a fresh 8-byte block with seven entries, at is 8, the size is 2
        // + 84 + 4 = 90, and the first value outside an entry lies at 98.
        const size_t directorySize = 2 + (list.size() + fields.size()) * 12 + 4;
        Bytes values;
        for (const ExifField& f : fields) {
            Bytes v = valueOf(f);
            const uint32_t count = countOf(f, v.size());
            // A short value stands at the left of the four bytes with zeros after it, so a
            // big-endian SHORT of 1 is 00 01 00 00. That is why entry(), which writes one 32-bit
            // number, is not used for it.
            if (v.size() <= 4) {
                v.resize(4, 0);
                Bytes e;
                put16(e, f.tag);
                put16(e, f.type);
                put32(e, count);
                e.insert(e.end(), v.begin(), v.end());
                list.push_back(e);
                continue;
            }
            list.push_back(entry(f.tag, f.type, count, uint32_t(at + directorySize + values.size())));
            values.insert(values.end(), v.begin(), v.end());
            // The padding keeps the next value at an even offset; it is not part of the count
            // already written for this one.
            if (values.size() % 2)
                values.push_back(0);
        }
        // Compares decoded tags, not raw bytes: little-endian 0x0132 is stored as 32 01 and 0x0213
        // as 13 02, which as bytes would sort the wrong way round. A tag found both in list and in
        // fields would appear twice, so callers remove the old entry beforehand.
        std::sort(list.begin(), list.end(),
                  [this](const Bytes& a, const Bytes& b) { return tagOf(a) < tagOf(b); });
        put16(data, uint16_t(list.size()));
        for (const Bytes& e : list)
            data.insert(data.end(), e.begin(), e.end());
        put32(data, next);
        data.insert(data.end(), values.begin(), values.end());
        return at;
    }
};

bool IsExif(const Bytes& jpeg, const JpegSegment& s) {
    return s.marker == 0xE1 && s.size >= 4 + sizeof ExifHeader &&
           std::memcmp(&jpeg[s.at + 4], ExifHeader, sizeof ExifHeader) == 0;
}

// A TIFF block, its byte order read from its first two bytes.
Tiff TiffFrom(Bytes data) {
    Tiff t;
    t.data = std::move(data);
    if (t.data.size() < 8)
        throw FormatError("Exif data too short");
    if (t.data[0] == 'I' && t.data[1] == 'I')
        t.little = true;
    else if (!(t.data[0] == 'M' && t.data[1] == 'M'))
        throw FormatError("Exif data of an unknown byte order");
    return t;
}

// Skips the marker and length (four bytes) and the six-byte Exif header, so that the block begins
// where its offsets count from.
Tiff TiffOf(const Bytes& jpeg, const JpegSegment& s) {
    return TiffFrom(
        Bytes(jpeg.begin() + long(s.at + 4 + sizeof ExifHeader), jpeg.begin() + long(s.at + s.size)));
}

// Finds the entry with a tag in the directory at ifd; its position, or 0.
size_t FindEntry(const Tiff& t, size_t ifd, uint16_t tag) {
    // Looks at all entries rather than relying on their order. Zero can stand for "none" because
    // an entry lies at least two bytes after the start of its directory.
    const uint16_t count = t.u16(ifd);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (t.u16(e) == tag)
            return e;
    }
    return 0;
}

// The APP1 segment of a TIFF block; throws FormatError when it would not fit.
Bytes ExifSegment(const Tiff& t) {
    // A segment's length counts its own two bytes but not the two of the marker. With the Exif
    // header that leaves room for a TIFF block of at most 65527 bytes.
    const size_t segmentLength = 2 + sizeof ExifHeader + t.data.size();
    if (segmentLength > 0xFFFF)
        throw FormatError("the Exif data would not fit in one segment");
    Bytes app1;
    app1.reserve(2 + segmentLength);
    app1.push_back(0xFF);
    app1.push_back(0xE1);
    PutU16(app1, uint16_t(segmentLength));
    app1.insert(app1.end(), ExifHeader, ExifHeader + sizeof ExifHeader);
    app1.insert(app1.end(), t.data.begin(), t.data.end());
    return app1;
}

// The JPEG with a segment of its own: before the first of its segments
// that may come after it (placedBefore), those it replaces (replaces) left
// out; its other segments and its picture as they are.
template <class Before, class Replaces>
Bytes WithSegment(const Bytes& jpeg, const Bytes& segment, Before placedBefore, Replaces replaces) {
    const std::vector<JpegSegment> segments = JpegSegmentsOf(jpeg);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    bool placed = false;
    for (const JpegSegment& s : segments) {
        // The place is tested before the replacing, so a segment about to be dropped can still
        // mark where the new one goes: a new colour profile may take the very place of the old
        // one.
        if (!placed && placedBefore(s)) {
            out.insert(out.end(), segment.begin(), segment.end());
            placed = true;
        }
        if (!replaces(s))
            out.insert(out.end(), jpeg.begin() + long(s.at), jpeg.begin() + long(s.at + s.size));
    }
    // What follows the last listed segment is copied untouched. The call to back() needs a list
    // with at least one segment.
    out.insert(out.end(), jpeg.begin() + long(segments.back().at + segments.back().size), jpeg.end());
    return out;
}

} // namespace

// Builds a big-endian note with a directory of one entry. Its offsets count from its own start, so
// it can be put anywhere in a TIFF block of either byte order. For an identifier of 36 characters
// the count is 37 with the ending zero, the text lies at 14 + 2 + 12 + 4 = 32, and the note is 69
// bytes long.
Bytes AppleMakerNote(const std::string& contentId) {
    Bytes note(AppleHeader, AppleHeader + sizeof AppleHeader);
    const uint32_t stringAt = uint32_t(AppleIfdStart + 2 + 12 + 4);
    PutU16(note, 1);
    PutU16(note, TagAppleContentId);
    PutU16(note, ExifAscii);
    PutU32(note, uint32_t(contentId.size() + 1));
    Bytes text(contentId.begin(), contentId.end());
    text.push_back(0);
    // A value of up to four bytes stands in the entry itself, as TIFF has it.
    if (text.size() <= 4) {
        text.resize(4, 0);
        note.insert(note.end(), text.begin(), text.end());
        PutU32(note, 0);
        return note;
    }
    PutU32(note, stringAt);
    PutU32(note, 0);
    note.insert(note.end(), text.begin(), text.end());
    return note;
}

// The text goes in without an ending zero, because Tiff::valueOf adds one when the field is
// written.
ExifField ExifText(uint16_t tag, const std::string& text) {
    return {tag, ExifAscii, Bytes(text.begin(), text.end()), {}};
}

// The given fields win over what the picture has, and the defaults fill in what neither has. The
// old directories stay in the block as bytes nothing points at any more, so the block grows and
// ExifSegment can throw for a picture whose Exif data is already near the limit of one segment.
Bytes WithContentIdentifier(const Bytes& jpeg, const std::string& contentId, const ExifFields& fields,
                            const ExifFields& defaults) {
    const std::vector<JpegSegment> segments = JpegSegmentsOf(jpeg);
    const Bytes makerNote = AppleMakerNote(contentId);

    // Points into segments, which therefore has to stay alive and unchanged until the new file is
    // put together.
    const JpegSegment* exif = nullptr;
    for (const JpegSegment& s : segments) {
        if (IsExif(jpeg, s)) {
            exif = &s;
            break;
        }
    }
    // The directories already there are kept, and new ones written after
    // them: what the old entries point at stays where it is.
    Tiff t;
    std::vector<Bytes> ifd0Entries, exifEntries;
    uint32_t next0 = 0, exifNext = 0;
    if (exif) {
        t = TiffOf(jpeg, *exif);
        const uint32_t ifd0 = t.u32(4);
        ifd0Entries = t.entries(ifd0, &next0);
        if (const size_t exifEntry = FindEntry(t, ifd0, TagExifIfd))
            exifEntries = t.entries(t.u32(exifEntry + 8), &exifNext);
    } else {
        // A bare big-endian header, in line with Tiff's default order. Its last four bytes, the
        // offset of the first directory, stay zero until the end, when that directory has been
        // written.
        t.data = {'M', 'M', 0, 42, 0, 0, 0, 0};
    }
    auto replaced = [&](std::vector<Bytes>& entries, const std::vector<ExifField>& by,
                        std::initializer_list<uint16_t> also) {
        std::erase_if(entries, [&](const Bytes& e) {
            const uint16_t tag = t.tagOf(e);
            return std::any_of(by.begin(), by.end(), [&](const ExifField& f) { return f.tag == tag; }) ||
                   std::find(also.begin(), also.end(), tag) != also.end();
        });
    };

    // A default where neither the picture nor the fields have one of its tag.
    const auto withDefaults = [&](std::vector<ExifField> list, const std::vector<Bytes>& entries,
                                  const std::vector<ExifField>& more) {
        for (const ExifField& d : more) {
            const bool there =
                std::any_of(entries.begin(), entries.end(),
                            [&](const Bytes& e) { return t.tagOf(e) == d.tag; }) ||
                std::any_of(list.begin(), list.end(), [&](const ExifField& f) { return f.tag == d.tag; });
            if (!there)
                list.push_back(d);
        }
        return list;
    };
    std::vector<ExifField> exifFields = withDefaults(fields.exif, exifEntries, defaults.exif);
    // Added before the old entries are filtered, so that a maker note the picture already had
    // loses its entry and the tag does not occur twice.
    exifFields.push_back({TagMakerNote, ExifUndefined, makerNote, {}});
    replaced(exifEntries, exifFields, {});
    // The Exif directory has to be written before the primary one, which stores its offset.
    const uint32_t exifAt = t.appendIfd(exifEntries, exifFields, exifNext);

    std::vector<ExifField> ifd0Fields = withDefaults(fields.primary, ifd0Entries, defaults.primary);
    ifd0Fields.push_back({TagExifIfd, ExifLong, {}, {exifAt}});
    // New GPS fields replace the whole GPS directory, not single fields of it. When there are
    // none, the old entry stays among ifd0Entries and still points at the old directory.
    if (!fields.gps.empty())
        ifd0Fields.push_back({TagGpsIfd, ExifLong, {}, {t.appendIfd({}, fields.gps, 0)}});
    replaced(ifd0Entries, ifd0Fields, {});
    // The header is switched over last, once everything it leads to is in place. Passing on next0
    // keeps the directory chained after the first one, such as a thumbnail's, reachable.
    t.set32(4, t.appendIfd(ifd0Entries, ifd0Fields, next0));

    const Bytes app1 = ExifSegment(t);

    Bytes out;
    if (exif) {
        // The new segment takes the place of the old one, so the order of the segments stays the
        // same.
        out.assign(jpeg.begin(), jpeg.begin() + long(exif->at));
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), jpeg.begin() + long(exif->at + exif->size), jpeg.end());
    } else {
        // After a JFIF header when there is one, else right after the start of image.
        size_t at = 2;
        if (!segments.empty() && segments.front().marker == 0xE0)
            at = segments.front().at + segments.front().size;
        out.assign(jpeg.begin(), jpeg.begin() + long(at));
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    }
    return out;
}

PictureSize JpegPictureSize(const Bytes& jpeg) {
    for (const JpegSegment& s : JpegSegmentsOf(jpeg)) {
        // A start of frame: any of C0 to CF but the tables C4, C8 and CC.
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
            s.marker != 0xCC) {
            // Marker, length, one byte of sample precision, then height and width, two bytes each:
            // nine in all. Height comes first in the file, width first in the result.
            if (s.size < 9)
                throw FormatError("a JPEG frame header is cut short");
            return {ReadU16(&jpeg[s.at + 7]), ReadU16(&jpeg[s.at + 5])};
        }
    }
    throw FormatError("the JPEG file has no frame header");
}

Bytes WithoutComments(const Bytes& jpeg) {
    const std::vector<JpegSegment> segments = JpegSegmentsOf(jpeg);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const JpegSegment& s : segments) {
        // 0xFE marks a comment segment; each of them is left out, wherever it stands among the
        // segments.
        if (s.marker != 0xFE)
            out.insert(out.end(), jpeg.begin() + long(s.at), jpeg.begin() + long(s.at + s.size));
    }
    out.insert(out.end(), jpeg.begin() + long(segments.back().at + segments.back().size), jpeg.end());
    return out;
}

namespace {
const uint8_t IccHeader[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

bool IsIcc(const Bytes& jpeg, const JpegSegment& s) {
    return s.marker == 0xE2 && s.size >= 4 + sizeof IccHeader &&
           std::memcmp(&jpeg[s.at + 4], IccHeader, sizeof IccHeader) == 0;
}
} // namespace

Bytes WithIccProfile(const Bytes& jpeg, const Bytes& profile) {
    // The header, then the segment's number and count: one of one.
    const size_t length = 2 + sizeof IccHeader + 2 + profile.size();
    if (length > 0xFFFF)
        throw FormatError("the colour profile would not fit one segment");
    Bytes app2 = {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)};
    app2.insert(app2.end(), IccHeader, IccHeader + sizeof IccHeader);
    app2.insert(app2.end(), {1, 1});
    app2.insert(app2.end(), profile.begin(), profile.end());
    // Goes after the leading JFIF and Exif segments. All profile segments the picture had are
    // dropped, since a part left over from a split profile would contradict the "one of one"
    // written here.
    return WithSegment(
        jpeg, app2, [](const JpegSegment& s) { return s.marker != 0xE0 && s.marker != 0xE1; },
        [&](const JpegSegment& s) { return IsIcc(jpeg, s); });
}

bool HasIccProfile(const Bytes& jpeg) {
    for (const JpegSegment& s : JpegSegmentsOf(jpeg)) {
        if (IsIcc(jpeg, s))
            return true;
    }
    return false;
}

// The version-like values are ExifUndefined rather than text, so no ending zero is added and they
// fill the four bytes in their entry exactly. Only the two rationals need room outside the
// directory.
ExifFields PictureFields(const PictureSize& size, bool ownProfile) {
    ExifFields f;
    f.primary = {{0x011A, ExifRational, {}, {72, 1}},
                 {0x011B, ExifRational, {}, {72, 1}},
                 {0x0128, ExifShort, {}, {2}},  // inches
                 {0x0213, ExifShort, {}, {1}}}; // centred
    f.exif = {{0x9000, ExifUndefined, {'0', '2', '3', '2'}, {}},
              {0x9101, ExifUndefined, {1, 2, 3, 0}, {}}, // Y, Cb, Cr
              {0xA000, ExifUndefined, {'0', '1', '0', '0'}, {}},
              {0xA001, ExifShort, {}, {ownProfile ? 0xFFFFu : 1u}}, // sRGB, or its profile's
              {0xA002, ExifLong, {}, {size.width}},
              {0xA003, ExifLong, {}, {size.height}}};
    return f;
}

// Works on a copy of the note and puts it back at the same place and size, so no segment length or
// TIFF offset has to change. A picture without Exif data, an Apple note or an identifier comes
// back as it was.
Bytes WithoutContentIdentifier(const Bytes& jpeg) {
    const std::vector<JpegSegment> segments = JpegSegmentsOf(jpeg, false);
    const auto exif =
        std::find_if(segments.begin(), segments.end(), [&](const JpegSegment& s) { return IsExif(jpeg, s); });
    if (exif == segments.end())
        return jpeg;
    const Tiff t = TiffOf(jpeg, *exif);
    const size_t exifEntry = FindEntry(t, t.u32(4), TagExifIfd);
    const size_t noteEntry = exifEntry ? FindEntry(t, t.u32(exifEntry + 8), TagMakerNote) : 0;
    if (!noteEntry)
        return jpeg;
    const size_t noteAt = t.u32(noteEntry + 8);
    const uint32_t noteSize = t.u32(noteEntry + 4);
    t.need(noteAt, noteSize);
    // The size is tested first, so that memcmp has its ten bytes and the directory its count. Only
    // the name and its ending zero are compared, which lets the bytes after them differ.
    if (noteSize < AppleIfdStart + 2 || std::memcmp(&t.data[noteAt], AppleHeader, 10) != 0)
        return jpeg;
    // As a Tiff of its own, the note is read big-endian whatever the order of the block around it,
    // and its offsets are checked against the note's own end.
    Tiff note;
    note.data.assign(t.data.begin() + long(noteAt), t.data.begin() + long(noteAt + noteSize));
    const size_t entry = FindEntry(note, AppleIfdStart, TagAppleContentId);
    if (!entry)
        return jpeg;
    // The identifier's own bytes, where they lie outside its entry, become
    // zeros; then its entry goes, those after it move up, and the room it
    // leaves after the directory is zeros too: every other value stays
    // where its offset says, and the note keeps its size.
    const uint16_t entries = note.u16(AppleIfdStart);
    // With three entries, end is 14 + 2 + 36 + 4 = 56. If the second, at 28, is the identifier,
    // bytes 40 to 55 move to 28 and bytes 44 to 55 become zeros, which leaves a directory of two
    // entries ending at 44.
    const size_t end = AppleIfdStart + 2 + size_t(entries) * 12 + 4;
    note.need(AppleIfdStart, end - AppleIfdStart);
    const uint32_t count = note.u32(entry + 4);
    // Up to four bytes stand in the entry itself and disappear with it, so there is nothing to
    // clear elsewhere.
    if (count > 4) {
        const size_t value = note.u32(entry + 8);
        note.need(value, count);
        // A value that points into the directory itself is a damaged note's.
        if (value < end)
            throw FormatError("the Apple maker note's identifier lies inside its directory");
        std::fill(note.data.begin() + long(value), note.data.begin() + long(value + count), 0);
    }
    // Moves the next-directory offset along with the later entries, since it must follow the last
    // one directly. Copying forwards is right here because the target lies before the source.
    std::copy(note.data.begin() + long(entry + 12), note.data.begin() + long(end),
              note.data.begin() + long(entry));
    std::fill(note.data.begin() + long(end - 12), note.data.begin() + long(end), 0);
    WriteUnsigned(&note.data[AppleIfdStart], uint16_t(entries - 1), 2, false);
    Bytes out = jpeg;
    // noteAt counts from the byte order mark, so the marker, length and Exif header have to be
    // added to get a place in the file.
    const size_t tiffAt = exif->at + 4 + sizeof ExifHeader;
    std::copy(note.data.begin(), note.data.end(), out.begin() + long(tiffAt + noteAt));
    return out;
}

// Carries the Exif block of another picture over to this JPEG, changing just tag 0x0112 and the
// two size fields to suit it. Fields that are missing are not added, so the block keeps its length
// and its offsets hold.
Bytes WithExifOf(const Bytes& jpeg, const Bytes& tiff, const PictureSize& size) {
    Tiff t = TiffFrom(tiff);
    // A SHORT or LONG field of one value, set where it stands.
    const auto set = [&](size_t ifd, uint16_t tag, uint32_t value) {
        const size_t entry = FindEntry(t, ifd, tag);
        if (!entry || t.u32(entry + 4) != 1)
            return;
        // A SHORT fills the first two of the four value bytes in either byte order, so just those
        // are written. A size too large for a SHORT leaves the field as it was.
        if (t.u16(entry + 2) == ExifShort && value <= 0xFFFF)
            WriteUnsigned(&t.data[entry + 8], value, 2, t.little);
        else if (t.u16(entry + 2) == ExifLong)
            t.set32(entry + 8, value);
    };
    const uint32_t ifd0 = t.u32(4);
    // Called for its check alone: it throws unless the whole directory lies in the block, which
    // set relies on when it writes a SHORT without a check of its own.
    t.entries(ifd0, nullptr);
    set(ifd0, 0x0112, 1);
    if (const size_t exifEntry = FindEntry(t, ifd0, TagExifIfd)) {
        const uint32_t exifIfd = t.u32(exifEntry + 8);
        t.entries(exifIfd, nullptr);
        set(exifIfd, 0xA002, size.width);
        set(exifIfd, 0xA003, size.height);
    }
    // After a JFIF header when there is one, else right after the start of
    // image; an Exif segment the JPEG had goes.
    return WithSegment(
        jpeg, ExifSegment(t), [](const JpegSegment& s) { return s.marker != 0xE0; },
        [&](const JpegSegment& s) { return IsExif(jpeg, s); });
}

// Follows header, primary directory, Exif directory and maker note down to the identifier. A
// missing step gives an empty string, while an offset or count that leads outside the data throws.
std::string ContentIdentifierOfTiff(const Bytes& tiff) {
    const Tiff t = TiffFrom(tiff);
    const size_t exifEntry = FindEntry(t, t.u32(4), TagExifIfd);
    if (!exifEntry)
        return {};
    const size_t noteEntry = FindEntry(t, t.u32(exifEntry + 8), TagMakerNote);
    if (!noteEntry)
        return {};
    const size_t noteAt = t.u32(noteEntry + 8);
    const uint32_t noteSize = t.u32(noteEntry + 4);
    t.need(noteAt, noteSize);
    if (noteSize < AppleIfdStart + 2 || std::memcmp(&t.data[noteAt], AppleHeader, 10) != 0)
        return {};
    // The Apple directory is big-endian, its offsets counted from the note's start.
    Tiff note;
    note.data.assign(t.data.begin() + long(noteAt), t.data.begin() + long(noteAt + noteSize));
    const size_t entry = FindEntry(note, AppleIfdStart, TagAppleContentId);
    if (!entry)
        return {};
    const uint32_t count = note.u32(entry + 4);
    const size_t value = count <= 4 ? entry + 8 : note.u32(entry + 8);
    note.need(value, count);
    std::string id(note.data.begin() + long(value), note.data.begin() + long(value + count));
    // The count includes the ending zero and may include padding, neither of which belongs to the
    // identifier.
    while (!id.empty() && id.back() == '\0')
        id.pop_back();
    return id;
}

namespace {

constexpr uint16_t TypeAscii = 2, TypeByte = 1, TypeRational = 5;
constexpr uint32_t MostValues = 64;

// The value bytes of a directory entry: in the entry when they fit, else where it points.
Bytes EntryValue(const Tiff& t, size_t entry, size_t width) {
    // Caps a value at 512 items, so a huge count in a damaged entry cannot ask for a huge copy;
    // longer values are cut, not refused. The cap lies well above four bytes, so it does not
    // affect whether the value is looked for in the entry or outside it.
    const uint32_t count = std::min(t.u32(entry + 4), MostValues * 8);
    const size_t size = size_t(count) * width;
    const size_t at = size <= 4 ? entry + 8 : t.u32(entry + 8);
    t.need(at, size);
    return Bytes(t.data.begin() + long(at), t.data.begin() + long(at + size));
}

// The text and reference fields of the directory at ifd; and its rationals
// into numbers, when asked.
void ReadDirectory(const Tiff& t, size_t ifd, std::map<uint16_t, std::string>& texts,
                   std::map<uint16_t, std::vector<double>>* numbers) {
    const uint16_t count = t.u16(ifd);
    t.need(ifd + 2, size_t(count) * 12);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        const uint16_t tag = t.u16(e), type = t.u16(e + 2);
        if (type == TypeAscii || (numbers && type == TypeByte)) {
            const Bytes v = EntryValue(t, e, 1);
            std::string text(v.begin(), v.end());
            if (type == TypeAscii)
                text = text.substr(0, text.find('\0'));
            texts[tag] = text;
        } else if (numbers && type == TypeRational) {
            const Bytes v = EntryValue(t, e, 8);
            std::vector<double>& out = (*numbers)[tag];
            for (size_t k = 0; k + 8 <= v.size(); k += 8) {
                const uint32_t n = uint32_t(ReadUnsigned(&v[k], 4, t.little));
                const uint32_t d = uint32_t(ReadUnsigned(&v[k + 4], 4, t.little));
                // A zero denominator gives NaN instead of being skipped, so the values after it
                // keep their positions. Three rationals 30/1, 15/1 and 2250/100 give 30, 15 and
                // 22.5.
                out.push_back(d ? double(n) / d : std::nan(""));
            }
        }
    }
}

} // namespace

// Numbers are asked for in the GPS directory alone. An absent Exif or GPS directory leaves its
// maps empty, but the primary one must be there.
ExifTexts ReadExifTexts(const Bytes& tiff) {
    const Tiff t = TiffFrom(tiff);
    ExifTexts texts;
    const size_t first = t.u32(4);
    ReadDirectory(t, first, texts.primary, nullptr);
    if (const size_t e = FindEntry(t, first, TagExifIfd))
        ReadDirectory(t, t.u32(e + 8), texts.exif, nullptr);
    if (const size_t g = FindEntry(t, first, TagGpsIfd))
        ReadDirectory(t, t.u32(g + 8), texts.gpsReferences, &texts.gpsNumbers);
    return texts;
}

// Gives the first Exif segment's block without its segment header, ready for ReadExifTexts,
// WithExifOf or ContentIdentifierOfTiff; empty when there is none.
Bytes JpegExifTiff(const Bytes& jpeg) {
    for (const JpegSegment& s : JpegSegmentsOf(jpeg, false)) {
        if (IsExif(jpeg, s))
            return TiffOf(jpeg, s).data;
    }
    return {};
}

std::string ContentIdentifierOf(const Bytes& jpeg) {
    for (const JpegSegment& s : JpegSegmentsOf(jpeg)) {
        // The first Exif segment decides: if it holds no identifier the result is empty, and later
        // ones are not searched.
        if (IsExif(jpeg, s))
            return ContentIdentifierOfTiff(TiffOf(jpeg, s).data);
    }
    return {};
}

} // namespace converter
