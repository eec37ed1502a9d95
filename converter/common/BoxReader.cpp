/*
 * Steps through big-endian fields with one cursor, m_at, which need() keeps from passing m_end.
 * boxes() lists the boxes at one level, and a reader built on one of the spans goes a level deeper
 * without copying. The reader only points at the bytes, so they must outlive it.
 */
#include "BoxReader.h"

#include "ByteOrder.h"

namespace converter {

BoxReader::BoxReader(const uint8_t* data, size_t size, std::string what)
    : m_data(data), m_at(0), m_end(size), m_what(std::move(what)) {}

// The cursor starts at box.begin within the whole of bytes, so spans found by this reader index
// the same bytes again.
BoxReader::BoxReader(const Bytes& bytes, const BoxSpan& box)
    : m_data(bytes.data()), m_at(box.begin), m_end(box.end), m_what("the box '" + box.type + "'") {
    if (box.begin > box.end || box.end > bytes.size())
        throw FormatError(m_what + " lies outside its file");
}

void BoxReader::need(size_t size) const {
    // Compared with what is left, since m_at + size could wrap for a huge size.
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

BoxReader::VersionFlags BoxReader::versionAndFlags() {
    const uint32_t word = u32();
    // 0x01000003 gives version 1 and flags 3.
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
    std::vector<BoxSpan> found;
    while (m_at < m_end) {
        const size_t start = m_at;
        if (left() < 8)
            throw FormatError(m_what + " ends in a box cut short");
        uint64_t size = u32();
        const std::string type = text(4);
        if (size == 1)
            size = u64();
        else if (size == 0)
            size = m_end - start;
        const size_t header = m_at - start;
        // The size counts the header too: a box of size 16 at 0 has its contents at 8 to 16. One
        // below its header would end before it begins, and size 0 from a 64-bit field would keep
        // the loop in place.
        if (size < header || size > m_end - start)
            throw FormatError("the box '" + type + "' in " + m_what + " runs past its end");
        found.push_back({type, m_at, start + size_t(size)});
        m_at = start + size_t(size);
    }
    return found;
}

} // namespace converter
