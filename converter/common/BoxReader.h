// Reading QuickTime / ISO-BMFF boxes and their fields: the one walk of a run
// of boxes, over a file or bytes in memory, and the reader of a box's fields,
// each read checked against the end of what it may read: a box that is too
// short for what it must hold, or that claims to run past its container, is
// never read past.
#pragma once

#include "FileIo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace converter {

// A box's header, read where it lies.
struct BoxAt {
    std::string type;
    uint64_t offset = 0;    // of its header
    uint64_t size = 0;      // its header included
    uint32_t header = 8;    // 16 with a 64-bit size
    uint64_t sizeField = 0; // as written: 0 for "to the end of its container"
    uint64_t contents() const { return offset + header; }
    uint64_t end() const { return offset + size; }
};

// How a walk of a run of boxes ended.
enum class BoxesEnd {
    Whole,     // at the run's end, every box whole
    Stopped,   // where the caller asked it to stop
    Trailing,  // at fewer bytes than a box's header takes
    HeaderCut, // at a 64-bit size that the run cuts short
    BadSize,   // at a size smaller than the box's own header
    RunsPast,  // at a box that runs past the run's end
    TooMany,   // after more boxes than any file holds at one level
};

struct BoxWalk {
    std::vector<BoxAt> list; // in order, as far as they are whole
    BoxesEnd end = BoxesEnd::Whole;
    std::string lastType; // of the box it ended at, for BadSize and RunsPast
};

// A box's type as a message shows it: its printable characters as they
// are, any other byte as \xNN (a damaged file's type can be any bytes).
std::string BoxTypeText(const std::string& type);

// How many boxes one level may hold before a walk gives up.
constexpr size_t MaxBoxesAtOneLevel = 100000;

// The boxes of bytes [begin, end) of a file, one after another: a size (0:
// to the end; 1: a 64-bit size follows), a type and the contents, each
// checked against the end before it is taken. keep, when given, sees each
// whole box as it is found; false from it stops the walk there, that box
// listed.
BoxWalk WalkBoxes(const ByteSource& file, uint64_t begin, uint64_t end,
                  const std::function<bool(const BoxAt&)>& keep = {});

// A box found in a run of boxes: its type, and where its contents lie in the
// bytes it was read from.
struct BoxSpan {
    std::string type;
    size_t begin = 0; // of its contents, after its header
    size_t end = 0;
};

// Reads big-endian fields one after the other from data[begin, end).
class BoxReader {
public:
    // what names the bytes in a message ("the movie header").
    BoxReader(const uint8_t* data, size_t size, std::string what);
    BoxReader(const Bytes& bytes, std::string what)
        : BoxReader(bytes.data(), bytes.size(), std::move(what)) {}
    // The part of a larger run of bytes that a box's contents take.
    BoxReader(const Bytes& bytes, const BoxSpan& box);

    // An unsigned number of `width` bytes (0 to 8; 0 reads nothing and gives 0).
    uint64_t read(size_t width);
    uint8_t u8() { return uint8_t(read(1)); }
    uint16_t u16() { return uint16_t(read(2)); }
    uint32_t u32() { return uint32_t(read(4)); }
    uint64_t u64() { return read(8); }
    // A full box's version and flags.
    struct VersionFlags {
        uint8_t version = 0;
        uint32_t flags = 0;
    };
    VersionFlags versionAndFlags();
    // A four-character type, or any other text of that many bytes.
    std::string text(size_t size);
    Bytes bytes(size_t size);
    void skip(size_t size);

    size_t offset() const { return m_at; }
    size_t left() const { return m_end - m_at; }

    // The boxes in what is left, read to its end: a size (0: to the end;
    // 1: a 64-bit size follows), a type and the contents.
    std::vector<BoxSpan> boxes();

private:
    void need(size_t size) const;

    const uint8_t* m_data;
    size_t m_at;
    size_t m_end;
    std::string m_what;
};

} // namespace converter
