#include "GifEncoder.h"

#include "FileIo.h"

#include <libimagequant.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace converter {

int GifFrameDelay(long frame, double framesPerSecond) {
    const auto end = [&](long k) { return long(std::llround(double(k) * 100.0 / framesPerSecond)); };
    return int(end(frame + 1) - end(frame));
}

namespace {

// Runs fn(first, last) over [0, count) in two halves, one on a second
// thread; all on this one when the count is small or no thread can start.
template <typename Fn> void InHalves(int count, Fn fn) {
    const int middle = count / 2;
    std::exception_ptr failed;
    std::thread second;
    if (count >= 64) {
        try {
            second = std::thread([&] {
                try {
                    fn(middle, count);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
        }
    }
    try {
        fn(0, second.joinable() ? middle : count);
    } catch (...) {
        if (second.joinable())
            second.join();
        throw;
    }
    if (second.joinable())
        second.join();
    if (failed)
        std::rethrow_exception(failed);
}

// How far apart two colours look: squared differences weighted by how much
// each channel counts for the eye (green most, blue least), out of 9.
inline int Distance(int r0, int g0, int b0, int r1, int g1, int b1) {
    const int r = r0 - r1, g = g0 - g1, b = b0 - b1;
    return 3 * r * r + 4 * g * g + 2 * b * b;
}

// A pixel has moved when one channel differs by more than the threshold.
inline bool Moved(const uint8_t* a, const uint8_t* b, int threshold) {
    return std::abs(a[0] - b[0]) > threshold || std::abs(a[1] - b[1]) > threshold ||
           std::abs(a[2] - b[2]) > threshold;
}

// The nearest colour of a palette, found fast: the colour cube is cut into
// 32x32x32 cells, and each cell in use lists the only colours that can be
// nearest to some colour inside it.
class NearestColour {
public:
    static int cellOf(const uint8_t* c) { return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3); }

    // used marks the cells that will be asked for. The lists of a palette
    // kept from the frame before stay; only cells new to it are filled.
    void build(const std::vector<uint8_t>& rgb, int transparent, const std::vector<uint8_t>& used) {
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
        if (m_opaque.empty())
            m_opaque.push_back(0);
        m_byGreen.clear();
        for (uint8_t entry : m_opaque)
            m_byGreen.push_back({m_palette[size_t(entry) * 3 + 1], entry});
        std::sort(m_byGreen.begin(), m_byGreen.end());
        m_lists.resize(Cells);
        fillMissing(used);
    }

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
    void fill(int cell, std::vector<std::pair<int, uint8_t>>& seen) {
        const int low[3] = {(cell >> 10) * Width, ((cell >> 5) & 31) * Width, (cell & 31) * Width};
        // No colour inside the cell is farther from its nearest colour than bound.
        int bound = INT32_MAX;
        seen.clear();
        const auto visit = [&](uint8_t entry) {
            const uint8_t* p = &m_palette[size_t(entry) * 3];
            int n[3], f[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int v = p[ch], lo = low[ch], hi = low[ch] + Width - 1;
                n[ch] = v < lo ? lo - v : v > hi ? v - hi : 0;
                f[ch] = std::max(v - lo, hi - v);
            }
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
        for (const auto& [distance, entry] : seen)
            if (distance <= bound)
                list.push_back(entry);
    }

    void fillMissing(const std::vector<uint8_t>& used) {
        std::vector<int> cells;
        for (int cell = 0; cell < Cells; ++cell)
            if (used[size_t(cell)] && !m_filled[size_t(cell)]) {
                cells.push_back(cell);
                m_filled[size_t(cell)] = 1;
            }
        InHalves(int(cells.size()), [&](int first, int last) {
            std::vector<std::pair<int, uint8_t>> seen;
            for (int k = first; k < last; ++k)
                fill(cells[size_t(k)], seen);
        });
    }

    std::vector<uint8_t> m_palette;
    int m_transparent = -2;
    std::vector<uint8_t> m_filled;
    std::vector<uint8_t> m_opaque;
    // The opaque colours by their green, lowest first.
    std::vector<std::pair<int, uint8_t>> m_byGreen;
    std::vector<std::vector<uint8_t>> m_lists;
};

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

void PutLe16(Bytes& out, int value) {
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t((value >> 8) & 0xFF));
}

void Liq(liq_error error, const char* what) {
    if (error != LIQ_OK)
        throw FormatError(std::string("the GIF's colours could not be chosen (") + what + ")");
}

} // namespace

struct GifEncoder::Impl {
    int width, height;
    GifSettings settings;
    OutFile out;
    liq_attr* attr = nullptr;
    NearestColour nearest;
    LzwWriter lzw;

    // What a viewer shows after the frames so far, R, G, B.
    std::vector<uint8_t> canvas;
    // The latest palette chosen, its transparent colour (or -1), and how
    // far the moved pixels of its frame were from it on average.
    std::vector<uint8_t> lastPalette;
    int lastTransparent = -1;
    double lastError = 0;
    bool first = true;
    long frame = 0;
    // The latest frame, encoded, held back until the next one shows whether
    // anything moved (if not, the two become one longer frame).
    Bytes pending;
    int pendingDelay = 0;

    Impl(int f, int w, int h, const GifSettings& s) : width(w), height(h), settings(s), out(f) {}
    ~Impl() {
        if (attr)
            liq_attr_destroy(attr);
    }

    void flushPending() {
        if (pending.empty())
            return;
        // Graphic control: leave the frame in place (disposal 1), its delay.
        pending[4] = uint8_t(pendingDelay & 0xFF);
        pending[5] = uint8_t(pendingDelay >> 8);
        out.write(pending);
        pending.clear();
    }

    // Whether the latest palette fits the moved pixels of a frame nearly as
    // well as it fitted its own, judged on one pixel in 16.
    bool fits(const std::vector<uint8_t>& rgba, int w, int h) {
        std::vector<uint8_t> used(32 * 32 * 32, 0);
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4)
                if (const uint8_t* s = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; s[3])
                    used[size_t(NearestColour::cellOf(s))] = 1;
        nearest.build(lastPalette, lastTransparent, used);
        double sum = 0;
        size_t count = 0;
        for (int y = 0; y < h; y += 4) {
            for (int x = 0; x < w; x += 4) {
                const uint8_t* s = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                if (!s[3])
                    continue;
                const uint8_t* p = &lastPalette[size_t(nearest.find(s)) * 3];
                sum += Distance(s[0], s[1], s[2], p[0], p[1], p[2]);
                ++count;
            }
        }
        return count == 0 || sum / double(count) <= lastError * 1.1 + 1;
    }

    // Encodes the frame into `bytes`; false when nothing moved.
    bool encode(const uint8_t* rgb, Bytes& bytes) {
        const int threshold = first ? -1 : settings.changeThreshold;
        // The rectangle of pixels that moved away from what is shown.
        std::vector<int> rowLeft(size_t(height), -1), rowRight(size_t(height), -1);
        InHalves(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* s = rgb + size_t(y) * size_t(width) * 3;
                const uint8_t* c = canvas.data() + size_t(y) * size_t(width) * 3;
                for (int x = 0; x < width; ++x) {
                    if (Moved(s + 3 * x, c + 3 * x, threshold)) {
                        if (rowLeft[size_t(y)] < 0)
                            rowLeft[size_t(y)] = x;
                        rowRight[size_t(y)] = x;
                    }
                }
            }
        });
        int left = width, right = -1, top = -1, bottom = -1;
        for (int y = 0; y < height; ++y) {
            if (rowLeft[size_t(y)] < 0)
                continue;
            left = std::min(left, rowLeft[size_t(y)]);
            right = std::max(right, rowRight[size_t(y)]);
            if (top < 0)
                top = y;
            bottom = y;
        }
        if (right < 0)
            return false;
        const int w = right - left + 1, h = bottom - top + 1;
        const auto at = [&](const uint8_t* base, int x, int y) {
            return base + ((size_t(top + y) * size_t(width)) + size_t(left + x)) * 3;
        };

        // The palette is made from the moved pixels only; the others are
        // transparent (their colour stays beside, for the lossy compression).
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        std::vector<uint8_t> shown(size_t(w) * size_t(h) * 3);
        std::vector<uint8_t> used(32 * 32 * 32, 0);
        bool anyKept = false; // some pixel is left as it was
        for (int y = 0; y < h; ++y) {
            std::memcpy(&shown[size_t(y) * size_t(w) * 3], at(canvas.data(), 0, y), size_t(w) * 3);
            const uint8_t* s = at(rgb, 0, y);
            const uint8_t* c = &shown[size_t(y) * size_t(w) * 3];
            uint8_t* d = rgba.data() + size_t(y) * size_t(w) * 4;
            for (int x = 0; x < w; ++x, s += 3, c += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = Moved(s, c, threshold) ? 255 : 0;
                if (d[3])
                    used[size_t(NearestColour::cellOf(s))] = 1;
                else
                    anyKept = true;
            }
        }
        std::vector<uint8_t> indices(size_t(w) * size_t(h));
        // Maps every pixel (transparent where it did not move, else its
        // nearest colour) and returns the mean distance of the moved ones.
        const auto remap = [&](const std::vector<uint8_t>& palette, int transparent) {
            nearest.build(palette, transparent, used);
            double sums[2] = {0, 0};
            size_t counts[2] = {0, 0};
            InHalves(h, [&](int y0, int y1) {
                // Summed apart and stored once: the two halves' sums share a cache line.
                double sum = 0;
                size_t count = 0;
                for (size_t i = size_t(y0) * size_t(w); i < size_t(y1) * size_t(w); ++i) {
                    if (rgba[4 * i + 3] == 0) {
                        indices[i] = uint8_t(transparent);
                        continue;
                    }
                    const uint8_t* s = &rgba[4 * i];
                    indices[i] = nearest.find(s);
                    const uint8_t* p = &palette[size_t(indices[i]) * 3];
                    sum += Distance(s[0], s[1], s[2], p[0], p[1], p[2]);
                    ++count;
                }
                const int half = y0 == 0 ? 0 : 1;
                sums[half] = sum;
                counts[half] = count;
            });
            return (sums[0] + sums[1]) / double(std::max<size_t>(1, counts[0] + counts[1]));
        };
        // The frame before's palette serves again while it fits this frame
        // nearly as well as it fitted its own: choosing colours is the
        // costliest step, and consecutive frames look alike.
        std::vector<uint8_t> palette;
        int transparent = -1;
        bool reused = false;
        if (!lastPalette.empty() && (!anyKept || lastTransparent >= 0) && fits(rgba, w, h)) {
            remap(lastPalette, lastTransparent);
            palette = lastPalette;
            transparent = lastTransparent;
            reused = true;
        }
        if (!reused) {
            // The palette is chosen from every other pixel of every other row
            // when there are many: four times less work, and as good a palette.
            constexpr int step = 2;
            std::vector<uint8_t> sample;
            int sw = w, sh = h;
            if (size_t(w) * size_t(h) >= 16384) {
                sw = (w + step - 1) / step;
                sh = (h + step - 1) / step;
                sample.resize(size_t(sw) * size_t(sh) * 4);
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x)
                        std::memcpy(&sample[(size_t(y) * size_t(sw) + size_t(x)) * 4],
                                    &rgba[(size_t(y * step) * size_t(w) + size_t(x * step)) * 4], 4);
            }
            liq_image* image =
                liq_image_create_rgba(attr, sample.empty() ? rgba.data() : sample.data(), sw, sh, 0);
            if (!image)
                throw FormatError("the GIF's colours could not be chosen (out of memory)");
            liq_result* result = nullptr;
            const liq_error quantized = liq_image_quantize(image, attr, &result);
            if (quantized == LIQ_OK) {
                const liq_palette* p = liq_get_palette(result);
                for (unsigned i = 0; i < p->count; ++i) {
                    palette.insert(palette.end(), {p->entries[i].r, p->entries[i].g, p->entries[i].b});
                    if (p->entries[i].a < 128 && transparent < 0)
                        transparent = int(i);
                }
                liq_result_destroy(result);
            }
            liq_image_destroy(image);
            Liq(quantized, "quantize");
            if (transparent < 0) {
                // No transparent colour after all: every pixel is drawn.
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    rgba[i + 3] = 255;
                    used[size_t(NearestColour::cellOf(&rgba[i]))] = 1;
                }
            }
            lastError = remap(palette, transparent);
            lastPalette = palette;
            lastTransparent = transparent;
        }
        // The frame's bytes, with its delay filled in when it is written.
        bytes.clear();
        bytes.insert(bytes.end(), {0x21, 0xF9, 0x04, uint8_t(1 << 2 | (transparent >= 0 ? 1 : 0)), 0, 0,
                                   uint8_t(std::max(transparent, 0)), 0});
        const int colours = int(palette.size() / 3);
        int bits = 1;
        while ((1 << bits) < colours)
            ++bits;
        bytes.push_back(0x2C);
        PutLe16(bytes, left);
        PutLe16(bytes, top);
        PutLe16(bytes, w);
        PutLe16(bytes, h);
        bytes.push_back(uint8_t(0x80 | (bits - 1)));
        bytes.insert(bytes.end(), palette.begin(), palette.end());
        bytes.insert(bytes.end(), size_t(3 * ((1 << bits) - colours)), 0);
        // For the lossy compression: for each colour, the nearest others
        // that can be within the budget of a pixel that colour is nearest to
        // (at most twice the distance), and the transparent index first.
        const int budget = settings.lossiness * settings.lossiness * 9;
        constexpr size_t MaxAlternatives = 12;
        std::vector<uint8_t> alternatives(size_t(colours) * (MaxAlternatives + 2), 0);
        if (budget > 0) {
            for (int a = 0; a < colours; ++a) {
                if (a == transparent)
                    continue;
                std::vector<std::pair<int, int>> near;
                const uint8_t* pa = &palette[size_t(a) * 3];
                for (int b = 0; b < colours; ++b) {
                    const uint8_t* pb = &palette[size_t(b) * 3];
                    const int d = Distance(pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]);
                    if (b != a && b != transparent && d <= 4 * budget)
                        near.push_back({d, b});
                }
                std::sort(near.begin(), near.end());
                uint8_t* list = &alternatives[size_t(a) * (MaxAlternatives + 2)];
                if (transparent >= 0)
                    list[++list[0]] = uint8_t(transparent);
                for (size_t k = 0; k < std::min(near.size(), MaxAlternatives); ++k)
                    list[++list[0]] = uint8_t(near[k].second);
            }
        }
        lzw.compress(
            indices, std::max(bits, 2), budget > 0,
            [&](size_t, uint8_t b) { return &alternatives[size_t(b) * (MaxAlternatives + 2)]; },
            [&](size_t i, uint8_t b) {
                const uint8_t* s = &rgba[4 * i];
                const uint8_t* v = int(b) == transparent ? &shown[3 * i] : &palette[size_t(b) * 3];
                // How busy the picture is here, 0 (flat) to 32: an error hides
                // in texture and grain, and shows on a flat colour.
                const uint8_t* left = i % size_t(w) > 0 ? s - 4 : s;
                const uint8_t* up = i >= size_t(w) ? s - 4 * size_t(w) : s;
                int busy = 0;
                for (int ch = 0; ch < 3; ++ch)
                    busy = std::max(busy, std::abs(s[ch] - left[ch]) + std::abs(s[ch] - up[ch]));
                return Distance(s[0], s[1], s[2], v[0], v[1], v[2]) * 32 <= budget * std::min(busy, 32);
            },
            bytes);

        // What the viewer shows now.
        InHalves(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* index = indices.data() + size_t(y) * size_t(w);
                for (int x = 0; x < w; ++x) {
                    if (int(index[x]) == transparent)
                        continue;
                    uint8_t* c = const_cast<uint8_t*>(at(canvas.data(), x, y));
                    std::memcpy(c, &palette[size_t(index[x]) * 3], 3);
                }
            }
        });
        first = false;
        return true;
    }
};

GifEncoder::GifEncoder(int fd, int width, int height, const GifSettings& settings)
    : m(std::make_unique<Impl>(fd, width, height, settings)) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        throw FormatError("a GIF cannot be " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels");
    if (!(settings.framesPerSecond > 0 && settings.framesPerSecond < 1000))
        throw FormatError("a GIF cannot play at " + std::to_string(settings.framesPerSecond) +
                          " frames a second");
    // libimagequant may be built with OpenMP; its threads would only compete
    // with ffmpeg's decoding and with this encoder's own two halves. The
    // setting holds for the calling thread, the one that quantizes.
    using SetThreads = void (*)(int);
    if (const auto setThreads = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        setThreads(1);
    m->attr = liq_attr_create();
    if (!m->attr)
        throw FormatError("out of memory");
    Liq(liq_set_speed(m->attr, settings.speed), "speed");
    Liq(liq_set_quality(m->attr, settings.minQuality, settings.maxQuality), "quality");
    m->canvas.assign(size_t(width) * size_t(height) * 3, 0);

    Bytes head = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(head, width);
    PutLe16(head, height);
    head.insert(head.end(), {0x00, 0x00, 0x00}); // no global colour table
    if (settings.loop >= 0) {
        head.insert(head.end(),
                    {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
        PutLe16(head, settings.loop);
        head.push_back(0);
    }
    m->out.write(head);
}

GifEncoder::~GifEncoder() = default;

void GifEncoder::addFrame(const uint8_t* rgb) {
    const int delay = GifFrameDelay(m->frame++, m->settings.framesPerSecond);
    Bytes next;
    if (!m->encode(rgb, next)) {
        // Nothing moved: the frame shown lasts longer, and past what one
        // frame can say (655 s) a frame that changes nothing carries on.
        if (m->pendingDelay + delay > 0xFFFF) {
            m->flushPending();
            m->pending = {0x21, 0xF9, 0x04, 0x05, 0,   0, 0, 0, // transparent index 0
                          0x2C, 0,    0,    0,    0,   1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, // 1x1, two colours
                          0x02, 0x02, 0x44, 0x01, 0x00}; // LZW: clear, 0, end
            m->pendingDelay = 0;
        }
        m->pendingDelay += delay;
        return;
    }
    m->flushPending();
    m->pending = std::move(next);
    m->pendingDelay = delay;
}

void GifEncoder::finish() {
    m->flushPending();
    m->out.write(Bytes{0x3B});
}

namespace {

// Reads exactly size bytes; false at the end of the input before any byte,
// or (partial) once stop is set.
bool ReadFully(int fd, uint8_t* data, size_t size, bool& partial, const std::atomic<bool>& stop) {
    size_t done = 0;
    partial = false;
    while (done < size) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 200);
        if (stop) {
            partial = true;
            return false;
        }
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            partial = done > 0;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads a PPM header ("P6 <width> <height> <maxval>" and one blank).
bool ReadPpmHeader(int fd, int& width, int& height, int& maxValue, bool& partial,
                   const std::atomic<bool>& stop) {
    int fields[3] = {0, 0, 0};
    uint8_t c = 0;
    if (!ReadFully(fd, &c, 1, partial, stop))
        return false;
    uint8_t six = 0;
    if (c != 'P' || !ReadFully(fd, &six, 1, partial, stop) || six != '6')
        throw FormatError("the decoded frames are not in the expected form");
    for (int& field : fields) {
        do {
            if (!ReadFully(fd, &c, 1, partial, stop))
                throw FormatError("a decoded frame ends early");
            if (c == '#')
                while (c != '\n' && ReadFully(fd, &c, 1, partial, stop)) {
                }
        } while (std::isspace(c) || c == '\n');
        if (!std::isdigit(c))
            throw FormatError("the decoded frames are not in the expected form");
        while (std::isdigit(c)) {
            field = field * 10 + (c - '0');
            if (field > 1 << 20)
                throw FormatError("a decoded frame is too large");
            if (!ReadFully(fd, &c, 1, partial, stop))
                throw FormatError("a decoded frame ends early");
        }
    }
    width = fields[0];
    height = fields[1];
    maxValue = fields[2];
    return true;
}

} // namespace

std::string EncodeGifFromPpm(int in, int out, const GifSettings& settings) {
    // A GIF's sides are 16-bit; and a frame is held a few times over.
    constexpr size_t MaxPixels = size_t(1) << 27;
    struct Frame {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        std::string error; // why the input ended badly
        bool end = false;
    };
    std::atomic<bool> stop = false;
    const auto readFrame = [in, &stop] {
        Frame f;
        try {
            int maxValue = 0;
            bool partial = false;
            if (!ReadPpmHeader(in, f.width, f.height, maxValue, partial, stop)) {
                f.end = true;
                if (partial)
                    f.error = "a decoded frame ends early";
                return f;
            }
            if (maxValue != 255 || f.width <= 0 || f.height <= 0) {
                f.error = "the decoded frames are not 8-bit RGB";
                return f;
            }
            if (f.width > 65535 || f.height > 65535 || size_t(f.width) * size_t(f.height) > MaxPixels) {
                f.error =
                    "a GIF cannot be " + std::to_string(f.width) + "x" + std::to_string(f.height) + " pixels";
                return f;
            }
            f.pixels.resize(size_t(f.width) * size_t(f.height) * 3);
            if (!ReadFully(in, f.pixels.data(), f.pixels.size(), partial, stop))
                f.error = "a decoded frame ends early";
        } catch (const FormatError& e) {
            f.error = e.what();
        } catch (const std::bad_alloc&) {
            f.error = "out of memory";
        }
        return f;
    };

    // Frames are read on a thread of their own, a few ahead (up to about
    // 24 MB of them), so that the decoder works while the encoder works and
    // neither waits for the other.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Frame> ready;
    std::thread reader;
    try {
        reader = std::thread([&] {
            size_t ahead = 2;
            while (true) {
                Frame f = readFrame();
                const bool last = f.end || !f.error.empty();
                if (!f.pixels.empty())
                    ahead = std::clamp<size_t>((size_t(24) << 20) / f.pixels.size(), 2, 16);
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return stop || ready.size() < ahead; });
                if (stop)
                    return;
                ready.push_back(std::move(f));
                changed.notify_all();
                if (last)
                    return;
            }
        });
    } catch (const std::system_error& e) {
        return std::string("cannot start reading the frames: ") + e.what();
    }
    const auto next = [&] {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return !ready.empty(); });
        Frame f = std::move(ready.front());
        ready.pop_front();
        changed.notify_all();
        return f;
    };
    std::string result;
    try {
        std::unique_ptr<GifEncoder> encoder;
        int width = 0, height = 0;
        while (true) {
            Frame f = next();
            if (!f.error.empty()) {
                result = f.error;
                break;
            }
            if (f.end) {
                if (encoder)
                    encoder->finish();
                else
                    result = "the video has no frames";
                break;
            }
            if (!encoder) {
                width = f.width;
                height = f.height;
                encoder = std::make_unique<GifEncoder>(out, width, height, settings);
            } else if (f.width != width || f.height != height) {
                result = "the decoded frames change size";
                break;
            }
            encoder->addFrame(f.pixels.data());
        }
    } catch (const FormatError& e) {
        result = e.what();
    } catch (const std::bad_alloc&) {
        result = "out of memory";
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    reader.join();
    return result;
}

} // namespace converter
