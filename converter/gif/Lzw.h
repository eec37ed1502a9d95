// GIF's LZW compression of a frame's colour indices, with a lossy mode.
#pragma once

#include "common/FileIo.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace converter {

// GIF's variable-width LZW, as every decoder reads it: a clear code first,
// the code width grows as the table fills, and a full table (4095 codes) is
// cleared and started again.
//
// It may be lossy: where the string so far continues in the table with a
// colour that is nearly the pixel's own, that colour is taken instead, and
// the string grows rather than ending. Each such choice is written back into
// the indices, so that the caller knows what the viewer will see.
class LzwWriter {
public:
    // Compresses the indices (minCodeSize bits each) into `out`, in the
    // 255-byte sub-blocks of a GIF image and its terminator. When lossy,
    // alternatives(i, b) lists the other indices that pixel i (index b) might
    // take, their count first, and acceptable(i, b) tells whether it may.
    template <typename Alternatives, typename Acceptable>
    void compress(std::vector<uint8_t>& indices, int minCodeSize, bool lossy,
                  const Alternatives& alternatives, const Acceptable& acceptable, Bytes& out) {
        m_out = &out;
        m_bits = 0;
        m_bitCount = 0;
        m_block.clear();
        out.push_back(uint8_t(minCodeSize));
        const uint32_t clear = 1u << minCodeSize;
        int width = minCodeSize + 1;
        uint32_t last = clear + 1;
        reset();
        put(clear, width);
        if (indices.empty()) {
            put(clear + 1, width);
            close();
            return;
        }
        uint32_t current = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const uint32_t next = indices[i];
            const uint32_t key = (current << 8 | next) + 1;
            size_t slot = hash(key);
            while (m_keys[slot] != 0 && m_keys[slot] != key)
                slot = (slot + 1) & (TableSize - 1);
            if (m_keys[slot] == key) {
                current = m_codes[slot];
                continue;
            }
            if (lossy) {
                // Another index that continues the string and may stand for this pixel.
                uint32_t taken = 0;
                const uint8_t* list = alternatives(i, uint8_t(next));
                for (const uint8_t* b = list + 1; b <= list + list[0]; ++b) {
                    const uint32_t other = (current << 8 | *b) + 1;
                    size_t at = hash(other);
                    while (m_keys[at] != 0 && m_keys[at] != other)
                        at = (at + 1) & (TableSize - 1);
                    if (m_keys[at] == other && acceptable(i, *b)) {
                        indices[i] = *b;
                        taken = m_codes[at];
                        break;
                    }
                }
                if (taken != 0) {
                    current = taken;
                    continue;
                }
            }
            put(current, width);
            m_keys[slot] = key;
            m_codes[slot] = uint16_t(++last);
            if (last >= (1u << width))
                ++width;
            if (last == 4095) {
                put(clear, width);
                reset();
                width = minCodeSize + 1;
                last = clear + 1;
            }
            current = next;
        }
        put(current, width);
        // Reading that last code, a decoder adds the entry this writer added
        // last; when its table then reaches the next power of two, it reads
        // the codes after it one bit wider.
        if (last + 1 == (1u << width) && width < 12)
            ++width;
        put(clear, width);
        put(clear + 1, minCodeSize + 1);
        close();
    }

private:
    static constexpr size_t TableSize = 1 << 14; // four times the largest table: short probes

    static size_t hash(uint32_t key) { return (key * 2654435761u) >> (32 - 14); }
    void reset() { std::memset(m_keys, 0, sizeof m_keys); }

    void put(uint32_t code, int width) {
        m_bits |= uint64_t(code) << m_bitCount;
        m_bitCount += width;
        while (m_bitCount >= 8) {
            byte(uint8_t(m_bits));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }
    void byte(uint8_t b) {
        m_block.push_back(b);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_block.empty())
            return;
        m_out->push_back(uint8_t(m_block.size()));
        m_out->insert(m_out->end(), m_block.begin(), m_block.end());
        m_block.clear();
    }
    void close() {
        if (m_bitCount > 0)
            byte(uint8_t(m_bits));
        m_bits = 0;
        m_bitCount = 0;
        flushBlock();
        m_out->push_back(0);
    }

    uint32_t m_keys[TableSize];
    uint16_t m_codes[TableSize];
    uint64_t m_bits = 0;
    int m_bitCount = 0;
    std::vector<uint8_t> m_block;
    Bytes* m_out = nullptr;
};

} // namespace converter
