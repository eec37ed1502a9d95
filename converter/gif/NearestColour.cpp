/*
 * Prepares, for each colour cell in use, the short list of palette entries that a lookup has to
 * compare. A new palette or transparent entry marks every cell unfilled and sorts the opaque
 * entries by green; otherwise the earlier lists stay. Either way, the cells still missing are then
 * filled, each from the shared sorted entries.
 */
#include "NearestColour.h"

#include "common/Threads.h"

#include <algorithm>
#include <climits>

namespace converter {

void NearestColour::build(const std::vector<uint8_t>& rgb, int transparent,
                          const std::vector<uint8_t>& used) {
    if (rgb != m_palette || transparent != m_transparent) {
        m_palette = rgb;
        m_transparent = transparent;
        m_filled.assign(Cells, 0);
    } else if (!m_filled.empty()) {
        fillMissing(used);
        return;
    }
    m_opaque.clear();
    for (int i = 0; i < int(rgb.size() / 3); ++i)
        if (i != transparent)
            m_opaque.push_back(uint8_t(i));
    // Keeps every list non-empty, as find() takes its front unchecked.
    if (m_opaque.empty())
        m_opaque.push_back(0);
    m_byGreen.clear();
    for (uint8_t entry : m_opaque)
        m_byGreen.push_back({m_palette[size_t(entry) * 3 + 1], entry});
    std::sort(m_byGreen.begin(), m_byGreen.end());
    m_lists.resize(Cells);
    fillMissing(used);
}

void NearestColour::fill(int cell, std::vector<std::pair<int, uint8_t>>& seen) {
    const int low[3] = {(cell >> 10) * Width, ((cell >> 5) & 31) * Width, (cell & 31) * Width};
    // No colour inside the cell is farther from its nearest colour than bound.
    int bound = INT32_MAX;
    seen.clear();
    const auto visit = [&](uint8_t entry) {
        const uint8_t* p = &m_palette[size_t(entry) * 3];
        int n[3], f[3];
        // Nearest and farthest gap per channel between the entry and the cell: for a cell spanning
        // 8 to 15, a value of 20 gives 5 and 12.
        for (int ch = 0; ch < 3; ++ch) {
            const int v = p[ch], lo = low[ch], hi = low[ch] + Width - 1;
            n[ch] = v < lo ? lo - v : v > hi ? v - hi : 0;
            f[ch] = std::max(v - lo, hi - v);
        }
        // Each walk moves away from the cell in green and the bound only shrinks, so no later
        // entry that way could qualify.
        if (4 * n[1] * n[1] > bound)
            return false;
        seen.push_back({3 * n[0] * n[0] + 4 * n[1] * n[1] + 2 * n[2] * n[2], entry});
        bound = std::min(bound, 3 * f[0] * f[0] + 4 * f[1] * f[1] + 2 * f[2] * f[2]);
        return true;
    };
    const auto middle =
        std::lower_bound(m_byGreen.begin(), m_byGreen.end(), std::pair<int, uint8_t>(low[1], 0));
    for (auto up = middle; up != m_byGreen.end() && visit(up->second); ++up) {
    }
    for (auto down = middle; down != m_byGreen.begin() && visit((down - 1)->second); --down) {
    }
    std::vector<uint8_t>& list = m_lists[size_t(cell)];
    list.clear();
    // The bound may have shrunk since an entry was seen. The entry that set it always passes.
    for (const auto& [distance, entry] : seen)
        if (distance <= bound)
            list.push_back(entry);
}

void NearestColour::fillMissing(const std::vector<uint8_t>& used) {
    std::vector<int> cells;
    for (int cell = 0; cell < Cells; ++cell)
        if (used[size_t(cell)] && !m_filled[size_t(cell)]) {
            cells.push_back(cell);
            m_filled[size_t(cell)] = 1;
        }
    // Each cell occurs once, so no two ranges write the same list.
    InHalves(int(cells.size()), [&](int first, int last) {
        std::vector<std::pair<int, uint8_t>> seen;
        for (int k = first; k < last; ++k)
            fill(cells[size_t(k)], seen);
    });
}

} // namespace converter
