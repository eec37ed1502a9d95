/*
 * Walks runs of size-prefixed boxes and reads big-endian fields out of their contents. The walk
 * goes header by header without loading contents, and reports how it ended instead of throwing for
 * a malformed box, so a caller can keep the whole boxes found before the damage. The field reader
 * keeps a cursor that moves only after a bounds check, and turns any shortfall into a FormatError
 * naming the bytes concerned. Its listing of child boxes runs the same walk over memory and is
 * strict: a damaged run throws.
 */
#include "BoxReader.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstdio>

namespace converter {

std::string BoxTypeText(const std::string& type) {
    std::string text;
    for (const char c : type) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a literal one can't be mistaken for the
        // start of an escape.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

BoxWalk WalkBoxes(const ByteSource& file, uint64_t begin, uint64_t end,
                  const std::function<bool(const BoxAt&)>& keep) {
    BoxWalk walk;
    // An end beyond the file is cut to its size; a begin at or past the end gives an empty list
    // and Whole.
    end = std::min(end, file.size());
    uint64_t at = begin;
    while (at < end) {
        if (walk.list.size() >= MaxBoxesAtOneLevel) {
            walk.end = BoxesEnd::TooMany;
            return walk;
        }
        if (end - at < 8) {
            walk.end = BoxesEnd::Trailing;
            return walk;
        }
        const Bytes h = file.read(at, 8);
        BoxAt box{std::string(reinterpret_cast<const char*>(h.data()) + 4, 4), at, ReadU32(h.data()), 8, 0};
        box.sizeField = box.size;
        walk.lastType = box.type;
        if (box.size == 1) {
            if (end - at < 16) {
                walk.end = BoxesEnd::HeaderCut;
                return walk;
            }
            box.size = ReadU64(file.read(at + 8, 8).data());
            box.header = 16;
        } else if (box.size == 0) {
            box.size = end - at;
        }
        // Also guarantees progress: each accepted box moves the walk on by at least 8 bytes.
        if (box.size < box.header) {
            walk.end = BoxesEnd::BadSize;
            return walk;
        }
        // Compared with what is left, because at + box.size could wrap round with a 64-bit size.
        if (box.size > end - at) {
            walk.end = BoxesEnd::RunsPast;
            return walk;
        }
        walk.list.push_back(box);
        at += box.size;
        if (keep && !keep(walk.list.back())) {
            walk.end = BoxesEnd::Stopped;
            return walk;
        }
    }
    walk.end = BoxesEnd::Whole;
    return walk;
}

BoxReader::BoxReader(const uint8_t* data, size_t size, std::string what)
    : m_data(data), m_at(0), m_end(size), m_what(std::move(what)) {}

// The cursor counts from the start of bytes, not of the box, so offset() is a position in the
// larger run.
BoxReader::BoxReader(const Bytes& bytes, const BoxSpan& box)
    : m_data(bytes.data()), m_at(box.begin), m_end(box.end),
      m_what("the box '" + BoxTypeText(box.type) + "'") {
    if (box.begin > box.end || box.end > bytes.size())
        throw FormatError(m_what + " lies outside its file");
}

// Relies on m_at never exceeding m_end; otherwise the subtraction would wrap and let any size
// through.
void BoxReader::need(size_t size) const {
    if (size > m_end - m_at)
        throw FormatError(m_what + " is cut short");
}

uint64_t BoxReader::read(size_t width) {
    if (width > 8)
        throw FormatError(m_what + " has a field wider than 8 bytes");
    need(width);
    const uint64_t value = width == 0 ? 0 : ReadUnsigned(m_data + m_at, width, false);
    m_at += width;
    return value;
}

// The top byte is the version: 0x01000007 gives version 1, flags 7.
BoxReader::VersionFlags BoxReader::versionAndFlags() {
    const uint32_t word = u32();
    return {uint8_t(word >> 24), word & 0xFFFFFF};
}

std::string BoxReader::text(size_t size) {
    need(size);
    std::string out(reinterpret_cast<const char*>(m_data + m_at), size);
    m_at += size;
    return out;
}

Bytes BoxReader::bytes(size_t size) {
    need(size);
    Bytes out(m_data + m_at, m_data + m_at + size);
    m_at += size;
    return out;
}

void BoxReader::skip(size_t size) {
    need(size);
    m_at += size;
}

std::vector<BoxSpan> BoxReader::boxes() {
    // The source starts at m_data rather than at the cursor, so the spans found fit the same bytes
    // this reader was given.
    const BoxWalk walk = WalkBoxes(MemoryBytes(m_data, m_end), m_at, m_end);
    switch (walk.end) {
    case BoxesEnd::Whole:
    case BoxesEnd::Stopped:
        break;
    case BoxesEnd::Trailing:
        throw FormatError(m_what + " ends in a box cut short");
    case BoxesEnd::HeaderCut:
        throw FormatError(m_what + " is cut short");
    case BoxesEnd::BadSize:
    case BoxesEnd::RunsPast:
        throw FormatError("the box '" + BoxTypeText(walk.lastType) + "' in " + m_what + " runs past its end");
    case BoxesEnd::TooMany:
        throw FormatError(m_what + " holds more boxes than any file does");
    }
    std::vector<BoxSpan> found;
    found.reserve(walk.list.size());
    for (const BoxAt& box : walk.list)
        found.push_back({box.type, size_t(box.contents()), size_t(box.end())});
    m_at = m_end;
    return found;
}

} // namespace converter
