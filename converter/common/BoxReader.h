// Reading QuickTime / ISO-BMFF boxes and their fields from bytes held in
// memory, each read checked against the end of what it may read: a box that
// is too short for what it must hold, or that claims to run past its
// container, throws FormatError instead of reading past it.
#pragma once

#include "FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace converter {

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
