// Reading and writing numbers in either byte order: QuickTime boxes are
// big-endian, Exif data is either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace converter {

// Reads an unsigned number of `width` bytes (1 to 8).
inline uint64_t ReadUnsigned(const uint8_t* p, size_t width, bool little) {
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k)
        v = v << 8 | p[little ? width - 1 - k : k];
    return v;
}

// Writes the low `width` bytes of v in place.
inline void WriteUnsigned(uint8_t* p, uint64_t v, size_t width, bool little) {
    for (size_t k = 0; k < width; ++k)
        p[little ? k : width - 1 - k] = uint8_t(v >> (8 * k));
}

// Appends the low `width` bytes of v.
inline void AppendUnsigned(std::vector<uint8_t>& b, uint64_t v, size_t width, bool little) {
    b.resize(b.size() + width);
    WriteUnsigned(b.data() + b.size() - width, v, width, little);
}

inline uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(ReadUnsigned(p, 2, false));
}
inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(ReadUnsigned(p, 4, false));
}
inline uint64_t ReadU64(const uint8_t* p) {
    return ReadUnsigned(p, 8, false);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    WriteUnsigned(p, v, 4, false);
}
inline void WriteU64(uint8_t* p, uint64_t v) {
    WriteUnsigned(p, v, 8, false);
}
inline void PutU16(std::vector<uint8_t>& b, uint16_t v) {
    AppendUnsigned(b, v, 2, false);
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    AppendUnsigned(b, v, 4, false);
}
inline void PutU64(std::vector<uint8_t>& b, uint64_t v) {
    AppendUnsigned(b, v, 8, false);
}

} // namespace converter
