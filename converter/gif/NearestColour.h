// The nearest colour of a palette to a pixel, asked for every pixel of
// every GIF frame, so it must be fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace converter {

// How far apart two colours look: squared differences weighted by how much
// each channel counts for the eye (green most, blue least), out of 9.
inline int Distance(int r0, int g0, int b0, int r1, int g1, int b1) {
    const int r = r0 - r1, g = g0 - g1, b = b0 - b1;
    return 3 * r * r + 4 * g * g + 2 * b * b;
}

// The nearest colour of a palette, found fast: the colour cube is cut into
// 32x32x32 cells, and each cell in use lists the only colours that can be
// nearest to some colour inside it.
class NearestColour {
public:
    static int cellOf(const uint8_t* c) { return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3); }

    // used marks the cells that will be asked for. The lists of a palette
    // kept from the frame before stay; only cells new to it are filled.
    void build(const std::vector<uint8_t>& rgb, int transparent, const std::vector<uint8_t>& used);

    // The palette index nearest to an R, G, B colour whose cell was marked
    // used in the latest build.
    uint8_t find(const uint8_t* c) const {
        const std::vector<uint8_t>& list = m_lists[size_t(cellOf(c))];
        int best = list.front();
        if (list.size() == 1)
            return uint8_t(best);
        int bestDistance = INT32_MAX;
        for (uint8_t i : list) {
            const uint8_t* p = &m_palette[size_t(i) * 3];
            const int d = Distance(c[0], c[1], c[2], p[0], p[1], p[2]);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return uint8_t(best);
    }

private:
    static constexpr int Cells = 32 * 32 * 32;
    static constexpr int Width = 8;

    // Lists the colours that can be nearest to a colour in the cell. Colours
    // are visited by their distance in green, the channel that counts most,
    // and the visit stops where green alone is farther than the bound.
    void fill(int cell, std::vector<std::pair<int, uint8_t>>& seen);

    void fillMissing(const std::vector<uint8_t>& used);

    std::vector<uint8_t> m_palette;
    int m_transparent = -2;
    std::vector<uint8_t> m_filled;
    std::vector<uint8_t> m_opaque;
    // The opaque colours by their green, lowest first.
    std::vector<std::pair<int, uint8_t>> m_byGreen;
    std::vector<std::vector<uint8_t>> m_lists;
};

} // namespace converter
