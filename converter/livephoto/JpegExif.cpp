/*
 * Puts a content identifier into a JPEG's Exif data, as an Apple maker note, and reads it back.
 * Segments cuts the file into its marker segments, and Tiff reads and extends the block inside the
 * Exif one in its own byte order. WithContentIdentifier appends new directories at the end of that
 * block and then redirects the pointers to them, so the offsets already in it stay valid.
 * ContentIdentifierOfTiff follows the same chain to read: first directory, Exif directory, maker
 * note, identifier. Data that is cut short or malformed ends in a FormatError.
 */
#include "JpegExif.h"

#include "common/ByteOrder.h"
#include "common/FileIo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace converter {

namespace {

constexpr uint16_t TagExifIfd = 0x8769;
constexpr uint16_t TagMakerNote = 0x927C;
constexpr uint16_t TagAppleContentId = 0x0011;
constexpr uint16_t TypeAscii = 2;
constexpr uint16_t TypeLong = 4;
constexpr uint16_t TypeUndefined = 7;
const char ExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// The name with its closing zero, two more bytes, and the byte order mark for big-endian. The
// note's directory follows directly, at 14.
const char AppleHeader[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
constexpr size_t AppleIfdStart = sizeof AppleHeader;

// A TIFF block in either byte order.
struct Tiff {
    Bytes data;
    // Big-endian unless told otherwise; the new block and the Apple note below both rely on this.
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
    void need(size_t at, size_t n) const {
        // The second test catches a sum that wrapped around and so looks small.
        if (at + n > data.size() || at + n < at)
            throw FormatError("Exif data runs past its segment");
    }
    // The entries of the directory at offset, as raw 12-byte records.
    std::vector<Bytes> entries(size_t at, uint32_t* next) const {
        const uint16_t count = u16(at);
        // Covers the whole directory at once, the entries and the four bytes of the next
        // directory's offset, so the copies below stay inside the data. With 3 entries that is 2 +
        // 36 + 4 bytes.
        need(at + 2, size_t(count) * 12 + 4);
        std::vector<Bytes> out;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t e = at + 2 + size_t(i) * 12;
            out.emplace_back(data.begin() + long(e), data.begin() + long(e + 12));
        }
        if (next)
            *next = u32(at + 2 + size_t(count) * 12);
        return out;
    }
    uint16_t tagOf(const Bytes& entry) const { return uint16_t(ReadUnsigned(entry.data(), 2, little)); }
    // The value is written as one 32-bit number, which suits an offset or a single long, but not
    // shorter values packed into the field.
    Bytes entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) const {
        Bytes e;
        put16(e, tag);
        put16(e, type);
        put32(e, count);
        put32(e, value);
        return e;
    }
    // Appends a directory at the (even) end and returns its offset.
    uint32_t appendIfd(std::vector<Bytes> list, uint32_t next) {
        // Callers work out the offset beforehand as the size plus size % 2, so this padding and
        // their sum must stay the same.
        if (data.size() % 2)
            data.push_back(0);
        const uint32_t at = uint32_t(data.size());
        // TIFF wants the entries in ascending order of tag, and callers add theirs at the back.
        std::sort(list.begin(), list.end(),
                  [this](const Bytes& a, const Bytes& b) { return tagOf(a) < tagOf(b); });
        put16(data, uint16_t(list.size()));
        for (const Bytes& e : list)
            data.insert(data.end(), e.begin(), e.end());
        put32(data, next);
        return at;
    }
};

struct Segment {
    size_t start;  // the 0xFF of its marker
    size_t length; // marker included
    uint8_t marker;
};

// The segments before the image data; checks that the image data ends the file properly.
std::vector<Segment> Segments(const Bytes& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw FormatError("not a JPEG file");
    std::vector<Segment> segments;
    size_t pos = 2;
    while (true) {
        if (pos + 4 > jpeg.size() || jpeg[pos] != 0xFF)
            throw FormatError("broken JPEG marker");
        const uint8_t marker = jpeg[pos + 1];
        // The stated length counts its own two bytes but not the marker's two, hence the + 2 for
        // the whole segment.
        const size_t length = ReadU16(&jpeg[pos + 2]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            throw FormatError("JPEG segment runs past the end of the file");
        segments.push_back({pos, length + 2, marker});
        pos += length + 2;
        // The start of scan is the last segment listed; compressed image data follows it, which
        // has no lengths to walk by.
        if (marker == 0xDA)
            break;
    }
    // The end marker must be the file's last two bytes and lie behind the scan's header, so a file
    // with anything after it is refused too.
    if (jpeg.size() < pos + 2 || jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9)
        throw FormatError("the JPEG file is cut short");
    return segments;
}

bool IsExif(const Bytes& jpeg, const Segment& s) {
    // The first 4 bytes are the marker and the length. The name is compared because other data
    // also travels in segments with this marker.
    return s.marker == 0xE1 && s.length >= 4 + sizeof ExifHeader &&
           std::memcmp(&jpeg[s.start + 4], ExifHeader, sizeof ExifHeader) == 0;
}

// A TIFF block, its byte order read from its first two bytes.
Tiff TiffFrom(Bytes data) {
    Tiff t;
    t.data = std::move(data);
    if (t.data.size() < 8)
        throw FormatError("Exif data too short");
    // Only the two letters decide; the number 42 after them is not checked.
    if (t.data[0] == 'I' && t.data[1] == 'I')
        t.little = true;
    else if (!(t.data[0] == 'M' && t.data[1] == 'M'))
        throw FormatError("Exif data of an unknown byte order");
    return t;
}

Tiff TiffOf(const Bytes& jpeg, const Segment& s) {
    return TiffFrom(
        Bytes(jpeg.begin() + long(s.start + 4 + sizeof ExifHeader), jpeg.begin() + long(s.start + s.length)));
}

// Finds the entry with a tag in the directory at ifd; its position, or 0.
size_t FindEntry(const Tiff& t, size_t ifd, uint16_t tag) {
    // 0 can stand for "not found", as an entry lies at least two bytes into the block, behind its
    // directory's count.
    const uint16_t count = t.u16(ifd);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (t.u16(e) == tag)
            return e;
    }
    return 0;
}

} // namespace

Bytes AppleMakerNote(const std::string& contentId) {
    Bytes note(AppleHeader, AppleHeader + sizeof AppleHeader);
    // 14 + 2 + 12 + 4 = 32, right behind the directory of one entry. An identifier of 36
    // characters is counted as 37 with its closing zero and makes a note of 69 bytes.
    const uint32_t stringAt = uint32_t(AppleIfdStart + 2 + 12 + 4);
    PutU16(note, 1);
    PutU16(note, TagAppleContentId);
    PutU16(note, TypeAscii);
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

Bytes WithContentIdentifier(const Bytes& jpeg, const std::string& contentId) {
    const std::vector<Segment> segments = Segments(jpeg);
    const Bytes makerNote = AppleMakerNote(contentId);

    Tiff t;
    const Segment* exif = nullptr;
    // The first Exif segment is the one changed, and ContentIdentifierOf reads the same one.
    for (const Segment& s : segments) {
        if (IsExif(jpeg, s)) {
            exif = &s;
            break;
        }
    }
    if (exif) {
        t = TiffOf(jpeg, *exif);
        const uint32_t ifd0 = t.u32(4);
        uint32_t next0 = 0;
        // The offset of the next directory is kept in next0, so a rebuilt first directory still
        // leads on to it.
        std::vector<Bytes> ifd0Entries = t.entries(ifd0, &next0);
        const size_t exifEntry = FindEntry(t, ifd0, TagExifIfd);
        std::vector<Bytes> exifEntries;
        uint32_t exifNext = 0;
        if (exifEntry) {
            exifEntries = t.entries(t.u32(exifEntry + 8), &exifNext);
            // Drops the entry only. The old note's bytes stay in the block with nothing pointing
            // to them, since taking them out would shift what lies behind.
            std::erase_if(exifEntries, [&](const Bytes& e) { return t.tagOf(e) == TagMakerNote; });
        }
        // The maker note goes after the new Exif directory; its place is known
        // once the directory's size is.
        const size_t exifDirSize = 2 + (exifEntries.size() + 1) * 12 + 4;
        // exifAt must be the very offset at which appendIfd will put the directory, as the note's
        // place is counted from it. It adds to exifEntries, so it may run once only.
        auto placeExif = [&](uint32_t exifAt) {
            exifEntries.push_back(t.entry(TagMakerNote, TypeUndefined, uint32_t(makerNote.size()),
                                          uint32_t(exifAt + exifDirSize)));
            const uint32_t at = t.appendIfd(exifEntries, exifNext);
            t.data.insert(t.data.end(), makerNote.begin(), makerNote.end());
            return at;
        };
        if (exifEntry) {
            const uint32_t exifAt = uint32_t(t.data.size() + t.data.size() % 2);
            placeExif(exifAt);
            // The first directory stays where it is; only its pointer changes, and the old Exif
            // directory is left unused.
            t.set32(exifEntry + 8, exifAt);
        } else {
            // A new first directory with a pointer to the new Exif directory.
            const uint32_t ifd0At = uint32_t(t.data.size() + t.data.size() % 2);
            // A block of 100 bytes with 3 entries puts the first directory at 100 and the Exif one
            // at 100 + 2 + 48 + 4 = 154. A directory's size is even, so no padding comes between
            // them.
            const uint32_t exifAt = ifd0At + uint32_t(2 + (ifd0Entries.size() + 1) * 12 + 4);
            ifd0Entries.push_back(t.entry(TagExifIfd, TypeLong, 1, exifAt));
            t.appendIfd(ifd0Entries, next0);
            placeExif(exifAt);
            // The header's offset at 4 now leads to the new first directory.
            t.set32(4, ifd0At);
        }
    } else {
        // A new big-endian block: the header with 42 and the first directory at 8, the Exif
        // directory at 26, the maker note at 44.
        t.data = {'M', 'M', 0, 42, 0, 0, 0, 8};
        const uint32_t exifAt = 8 + 2 + 12 + 4;
        t.appendIfd({t.entry(TagExifIfd, TypeLong, 1, exifAt)}, 0);
        t.appendIfd({t.entry(TagMakerNote, TypeUndefined, uint32_t(makerNote.size()), exifAt + 2 + 12 + 4)},
                    0);
        t.data.insert(t.data.end(), makerNote.begin(), makerNote.end());
    }

    const size_t segmentLength = 2 + sizeof ExifHeader + t.data.size();
    // The length field has 16 bits and counts itself but not the marker. The block only ever grows
    // here, so a nearly full segment can fail.
    if (segmentLength > 0xFFFF)
        throw FormatError("the Exif data would not fit in one segment");
    Bytes app1 = {0xFF, 0xE1, uint8_t(segmentLength >> 8), uint8_t(segmentLength)};
    app1.insert(app1.end(), ExifHeader, ExifHeader + sizeof ExifHeader);
    app1.insert(app1.end(), t.data.begin(), t.data.end());

    Bytes out;
    if (exif) {
        // The new segment takes the old one's place, and the bytes before and after are copied as
        // they are.
        out.assign(jpeg.begin(), jpeg.begin() + long(exif->start));
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), jpeg.begin() + long(exif->start + exif->length), jpeg.end());
    } else {
        // After a JFIF header when there is one, else right after the start of image.
        size_t at = 2;
        if (!segments.empty() && segments.front().marker == 0xE0)
            at = segments.front().start + segments.front().length;
        out.assign(jpeg.begin(), jpeg.begin() + long(at));
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
    }
    return out;
}

// Gives an empty string when a step of the chain is absent, and throws when one points outside the
// data.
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
    // Ten bytes cover the name and its closing zero; the bytes after them may differ. The + 2
    // leaves room for the directory's count.
    if (noteSize < AppleIfdStart + 2 || std::memcmp(&t.data[noteAt], AppleHeader, 10) != 0)
        return {};
    // The Apple directory is big-endian, its offsets counted from the note's start.
    Tiff note;
    // A copy of the note alone makes its offsets usable as they stand, and need then holds them to
    // the note and not to the whole block.
    note.data.assign(t.data.begin() + long(noteAt), t.data.begin() + long(noteAt + noteSize));
    const size_t entry = FindEntry(note, AppleIfdStart, TagAppleContentId);
    if (!entry)
        return {};
    const uint32_t count = note.u32(entry + 4);
    // Up to four bytes stand in the entry itself, the same rule that AppleMakerNote writes by;
    // longer text is found through the offset.
    const size_t value = count <= 4 ? entry + 8 : note.u32(entry + 8);
    note.need(value, count);
    std::string id(note.data.begin() + long(value), note.data.begin() + long(value + count));
    // The count includes the closing zero, which is not part of the identifier.
    while (!id.empty() && id.back() == '\0')
        id.pop_back();
    return id;
}

std::string ContentIdentifierOf(const Bytes& jpeg) {
    for (const Segment& s : Segments(jpeg)) {
        if (IsExif(jpeg, s))
            return ContentIdentifierOfTiff(TiffOf(jpeg, s).data);
    }
    return {};
}

} // namespace converter
