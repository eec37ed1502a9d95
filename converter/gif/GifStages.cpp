/*
 * Turns one RGB frame into the bytes of one GIF image, in stages that each feed the next.
 * FindChange bounds the pixels that differ from the canvas, PaletteChooser gives them a palette
 * and an index each, ImageBlocks writes them as GIF blocks, and Canvas::draw records what a viewer
 * then sees, against which the next frame is compared. Between the stages the patch holds pointers
 * into the caller's frame and into the canvas, not copies. So the frame must outlive ImageBlocks,
 * and draw must come last, as it overwrites the shown pixels that the other stages read.
 */
#include "GifStages.h"

#include "common/ByteOrder.h"
#include "common/Threads.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace converter {

namespace {

void Liq(liq_error error, const char* what) {
    if (error != LIQ_OK)
        throw FormatError(std::string("the GIF's colours could not be chosen (") + what + ")");
}

// The pixel of a picture width pixels wide at (x, y) of a rectangle.
const uint8_t* At(const uint8_t* base, const Rect& rect, int width, int x, int y) {
    return base + ((size_t(rect.top + y) * size_t(width)) + size_t(rect.left + x)) * 3;
}

} // namespace

Canvas::Canvas(int width, int height)
    : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height) * 3, 0) {}

// Each half writes its own rows alone, so the two threads need no lock. A palette without a
// transparent entry holds -1 there, which no index equals, and then every pixel of the patch is
// copied.
void Canvas::draw(const IndexedPatch& image) {
    const Rect& rect = image.rect;
    const std::vector<uint8_t>& colours = image.palette.colours;
    InHalves(rect.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* index = image.indices.data() + size_t(y) * size_t(rect.width);
            uint8_t* row = m_pixels.data() + (size_t(rect.top + y) * size_t(m_width) + size_t(rect.left)) * 3;
            for (int x = 0; x < rect.width; ++x) {
                if (int(index[x]) == image.palette.transparent)
                    continue;
                std::memcpy(row + size_t(x) * 3, &colours[size_t(index[x]) * 3], 3);
            }
        }
    });
}

std::optional<ChangedPatch> FindChange(const uint8_t* rgb, const Canvas& canvas, int threshold) {
    const int width = canvas.width(), height = canvas.height();
    // One entry a row, -1 for a row where nothing moved. Each thread fills only its own rows'
    // entries, and they are merged below once both threads have ended.
    std::vector<int> rowLeft(size_t(height), -1), rowRight(size_t(height), -1);
    InHalves(height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = rgb + size_t(y) * size_t(width) * 3;
            const uint8_t* c = canvas.pixels() + size_t(y) * size_t(width) * 3;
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
        return std::nullopt;

    // The patch over the frame and the canvas, and the colour cells of its
    // moved pixels.
    ChangedPatch patch;
    // Right and bottom are inclusive, hence the + 1: if only the pixels (3, 5) and (7, 9) moved,
    // the patch has left 3, top 5, width 5 and height 5.
    patch.rect = {left, top, right - left + 1, bottom - top + 1};
    const int w = patch.rect.width, h = patch.rect.height;
    patch.pixels = {At(rgb, patch.rect, width, 0, 0), size_t(width) * 3};
    patch.shown = {At(canvas.pixels(), patch.rect, width, 0, 0), size_t(width) * 3};
    patch.threshold = threshold;
    patch.used.assign(32 * 32 * 32, 0);
    // The rectangle can enclose pixels that did not move. Only moved ones mark their colour cell;
    // a single other one sets anyKept, which later rules out reusing a palette that has no
    // transparent entry.
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = patch.pixels.row(y);
        const uint8_t* c = patch.shown.row(y);
        for (int x = 0; x < w; ++x, s += 3, c += 3) {
            if (Moved(s, c, threshold))
                patch.used[size_t(NearestColour::cellOf(s))] = 1;
            else
                patch.anyKept = true;
        }
    }
    return patch;
}

PaletteChooser::PaletteChooser(const GifSettings& settings) {
    m_attr = liq_attr_create();
    if (!m_attr)
        throw FormatError("out of memory");
    Liq(liq_set_speed(m_attr, settings.speed), "speed");
    Liq(liq_set_quality(m_attr, settings.minQuality, settings.maxQuality), "quality");
}

PaletteChooser::~PaletteChooser() {
    if (m_attr)
        liq_attr_destroy(m_attr);
}

// Reuses the latest palette where it can, and otherwise makes a new one. A palette without a
// transparent entry can serve only a patch with no kept pixel, as it has no index that leaves a
// pixel as shown. fits is asked last, being the one test that reads pixels.
IndexedPatch PaletteChooser::index(ChangedPatch patch) {
    const bool again = !m_last.colours.empty() && (!patch.anyKept || m_last.transparent >= 0) && fits(patch);
    Palette palette = again ? m_last : quantize(patch);
    const size_t pixels = size_t(patch.rect.width) * size_t(patch.rect.height);
    // The patch is copied only after quantize, which may change its threshold and its colour
    // cells.
    IndexedPatch image{patch, std::move(palette), std::vector<uint8_t>(pixels, 0)};
    // m_lastError stays that of the patch the palette was made for, so a row of reuses is judged
    // by one fixed mark and the error cannot creep up from frame to frame.
    if (again) {
        remap(image, patch.used);
        return image;
    }
    m_lastError = remap(image, patch.used);
    // Snapping alters palette colours, so a pixel's nearest entry and the mean error may change
    // too; both are worked out again before the palette is kept for later frames.
    if (SnapToExactColours(image))
        m_lastError = remap(image, patch.used);
    m_last = image.palette;
    return image;
}

// Gives each pixel of the patch its index, and returns the mean Distance between the moved pixels
// and the colours they end up showing, or 0 when none moved.
double PaletteChooser::remap(IndexedPatch& image, const std::vector<uint8_t>& used) {
    const std::vector<uint8_t>& palette = image.palette.colours;
    const int transparent = image.palette.transparent;
    // Built anew even for a reused palette, because fits left the table built from the cells of
    // its samples alone.
    m_nearest.build(palette, transparent, used);
    const int w = image.rect.width;
    double sums[2] = {0, 0};
    size_t counts[2] = {0, 0};
    InHalves(image.rect.height, [&](int y0, int y1) {
        // Summed apart and stored once: the two halves' sums share a cache line.
        double sum = 0;
        size_t count = 0;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* v = image.shown.row(y);
            const uint8_t* s = image.pixels.row(y);
            for (size_t i = size_t(y) * size_t(w); i < size_t(y + 1) * size_t(w); ++i, v += 3, s += 3) {
                // Must not be reached with transparent at -1, which the cast would turn into entry
                // 255. index reuses such a palette only when nothing is kept, and quantize lowers
                // the threshold so that every pixel counts as moved.
                if (!Moved(s, v, image.threshold)) {
                    image.indices[i] = uint8_t(transparent);
                    continue;
                }
                image.indices[i] = m_nearest.find(s);
                const uint8_t* p = &palette[size_t(image.indices[i]) * 3];
                int d = Distance(s[0], s[1], s[2], p[0], p[1], p[2]);
                // A pixel stays as shown where that is as near its colour as
                // the palette comes: as good a picture, and fewer bytes.
                if (transparent >= 0) {
                    const int kept = Distance(s[0], s[1], s[2], v[0], v[1], v[2]);
                    // A tie goes to the transparent entry: if the palette's colour and the shown
                    // one are both 12 away, the pixel stays as shown.
                    if (kept <= d) {
                        image.indices[i] = uint8_t(transparent);
                        d = kept;
                    }
                }
                sum += d;
                ++count;
            }
        }
        // Below 64 rows InHalves makes a single call from row 0, so slot 0 holds everything and
        // slot 1 stays 0. From 64 rows on, the second half starts at row 32 or later.
        const int half = y0 == 0 ? 0 : 1;
        sums[half] = sum;
        counts[half] = count;
    });
    return (sums[0] + sums[1]) / double(std::max<size_t>(1, counts[0] + counts[1]));
}

// Whether the latest palette fits the moved pixels of a patch nearly as well
// as it fitted its own, judged on one pixel in 16.
bool PaletteChooser::fits(const ChangedPatch& patch) {
    const int w = patch.rect.width, h = patch.rect.height;
    std::vector<uint8_t> used(32 * 32 * 32, 0);
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4)
            if (patch.moved(x, y))
                used[size_t(NearestColour::cellOf(patch.pixels.at(x, y)))] = 1;
    m_nearest.build(m_last.colours, m_last.transparent, used);
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < h; y += 4) {
        for (int x = 0; x < w; x += 4) {
            const uint8_t* s = patch.pixels.at(x, y);
            if (!patch.moved(x, y))
                continue;
            const uint8_t* p = &m_last.colours[size_t(m_nearest.find(s)) * 3];
            sum += Distance(s[0], s[1], s[2], p[0], p[1], p[2]);
            ++count;
        }
    }
    // After a last error of 20 the mean may reach 20 * 1.1 + 1 = 23; the + 1 leaves some room even
    // when the last error was 0. A patch with no moved pixel among its samples counts as fitting.
    return count == 0 || sum / double(count) <= m_lastError * 1.1 + 1;
}

// A palette of the patch's own, chosen by libimagequant. Without a
// transparent colour, every pixel of the patch is drawn.
Palette PaletteChooser::quantize(ChangedPatch& patch) {
    const int w = patch.rect.width, h = patch.rect.height;
    // The moved pixels opaque, the others transparent; from every other
    // pixel of every other row when there are many: four times less work,
    // and as good a palette.
    constexpr int step = 2;
    // A patch of 201x100 has 20100 pixels, so every second one is taken: 101x50 samples. Rounding
    // up keeps the last column, and 100 * 2 = 200 is still inside the patch.
    const int every = size_t(w) * size_t(h) >= 16384 ? step : 1;
    const int sw = (w + every - 1) / every, sh = (h + every - 1) / every;
    std::vector<uint8_t> sample(size_t(sw) * size_t(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            uint8_t* d = &sample[(size_t(y) * size_t(sw) + size_t(x)) * 4];
            std::memcpy(d, patch.pixels.at(x * every, y * every), 3);
            d[3] = patch.moved(x * every, y * every) ? 255 : 0;
        }
    }
    // The library reads the sample through this pointer, so the vector has to live until the image
    // is destroyed.
    liq_image* image = liq_image_create_rgba(m_attr, sample.data(), sw, sh, 0);
    if (!image)
        throw FormatError("the GIF's colours could not be chosen (out of memory)");
    Palette palette;
    liq_result* result = nullptr;
    const liq_error quantized = liq_image_quantize(image, m_attr, &result);
    // The palette belongs to the result, so its entries are copied out before the result is
    // destroyed. The first entry with an alpha below 128 becomes the transparent one.
    if (quantized == LIQ_OK) {
        const liq_palette* p = liq_get_palette(result);
        for (unsigned i = 0; i < p->count; ++i) {
            palette.colours.insert(palette.colours.end(),
                                   {p->entries[i].r, p->entries[i].g, p->entries[i].b});
            if (p->entries[i].a < 128 && palette.transparent < 0)
                palette.transparent = int(i);
        }
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    // Checked only after the image is destroyed, so that a failure does not leak it.
    Liq(quantized, "quantize");
    // With no entry to leave a pixel as shown, all of the patch must be drawn. The cells of the
    // pixels that had not moved are therefore marked too, for the nearest colour table that remap
    // builds from them.
    if (palette.transparent < 0) {
        patch.threshold = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                patch.used[size_t(NearestColour::cellOf(patch.pixels.at(x, y)))] = 1;
    }
    return palette;
}

// Replaces a palette entry by the exact colour that more than half of its drawn pixels share. True
// means that the palette changed and the indices must be mapped again.
bool SnapToExactColours(IndexedPatch& image) {
    std::vector<uint8_t>& palette = image.palette.colours;
    const int transparent = image.palette.transparent;
    const size_t colours = palette.size() / 3;
    const auto packed = [](const uint8_t* c) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; };
    // How many pixels each entry draws, and the colour most of them
    // have if one does (a majority vote); then how many have it.
    std::vector<uint32_t> candidate(colours, 0), votes(colours, 0), drawn(colours, 0), same(colours, 0);
    const int w = image.rect.width, h = image.rect.height;
    // Each pixel drawn, with its entry: moved, and not left as shown.
    const auto eachDrawn = [&](auto visit) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.pixels.row(y);
            const uint8_t* v = image.shown.row(y);
            const uint8_t* index = image.indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x, s += 3, v += 3)
                if (int(index[x]) != transparent && Moved(s, v, image.threshold))
                    visit(index[x], packed(s));
        }
    };
    eachDrawn([&](uint8_t entry, uint32_t colour) {
        ++drawn[entry];
        if (votes[entry] == 0)
            candidate[entry] = colour;
        // Adding uint32_t(-1) wraps round to subtract one. It cannot go below 0, since at 0 the
        // candidate has just become this colour and the vote is added.
        votes[entry] += candidate[entry] == colour ? 1 : uint32_t(-1);
    });
    // The vote finds a majority only if there is one: colours A, B, C leave C as the candidate
    // with one pixel of three. Hence this second pass, which counts the candidate's pixels.
    eachDrawn([&](uint8_t entry, uint32_t colour) { same[entry] += colour == candidate[entry]; });
    bool changed = false;
    for (size_t e = 0; e < colours; ++e) {
        uint8_t* c = &palette[e * 3];
        // For A, B, A the candidate is A with 2 of 3, and 4 > 3 takes it. An entry that draws
        // nothing, the transparent one included, has 0 > 0 and keeps its colour.
        if (same[e] * 2 > drawn[e] && packed(c) != candidate[e]) {
            c[0] = uint8_t(candidate[e] >> 16);
            c[1] = uint8_t(candidate[e] >> 8);
            c[2] = uint8_t(candidate[e]);
            changed = true;
        }
    }
    return changed;
}

namespace {

// For the lossy compression: for each colour, the nearest others that can
// be within the budget of a pixel that colour is nearest to (at most twice
// the distance), and the transparent entry first. Each list is a count,
// then the entries.
constexpr size_t MaxAlternatives = 12;
std::vector<uint8_t> Alternatives(const Palette& palette, int budget) {
    const std::vector<uint8_t>& colours = palette.colours;
    const int count = int(colours.size() / 3);
    const int transparent = palette.transparent;
    // A list takes 14 bytes: the count, the transparent entry and up to 12 others. The zeros make
    // each list empty until filled, and the transparent entry's own list stays so.
    std::vector<uint8_t> alternatives(size_t(count) * (MaxAlternatives + 2), 0);
    if (budget <= 0)
        return alternatives;
    for (int a = 0; a < count; ++a) {
        if (a == transparent)
            continue;
        std::vector<std::pair<int, int>> near;
        const uint8_t* pa = &colours[size_t(a) * 3];
        for (int b = 0; b < count; ++b) {
            const uint8_t* pb = &colours[size_t(b) * 3];
            const int d = Distance(pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]);
            // Distances are compared as squares, so twice the distance is four times the budget: a
            // lossiness of 6 gives a budget of 324 and a limit of 1296 here.
            if (b != a && b != transparent && d <= 4 * budget)
                near.push_back({d, b});
        }
        std::sort(near.begin(), near.end());
        uint8_t* list = &alternatives[size_t(a) * (MaxAlternatives + 2)];
        // The first byte is raised before it is used as the position. Transparent entry 3 and
        // neighbours 7 and 9 give the list 3, 3, 7, 9.
        if (transparent >= 0)
            list[++list[0]] = uint8_t(transparent);
        for (size_t k = 0; k < std::min(near.size(), MaxAlternatives); ++k)
            list[++list[0]] = uint8_t(near[k].second);
    }
    return alternatives;
}

} // namespace

// Builds the graphic control, the image descriptor with its own colour table, and the compressed
// indices. The graphic control has to stay at the front, because GifEncoder writes the delay into
// bytes 4 and 5 later.
Bytes ImageBlocks(IndexedPatch& image, int lossiness, LzwWriter& lzw) {
    const Rect& rect = image.rect;
    const std::vector<uint8_t>& palette = image.palette.colours;
    const int transparent = image.palette.transparent;
    // The graphic control: leave the frame in place (disposal 1), the delay
    // filled in when written.
    Bytes bytes = {0x21,
                   0xF9,
                   0x04,
                   uint8_t(1 << 2 | (transparent >= 0 ? 1 : 0)),
                   0,
                   0,
                   uint8_t(std::max(transparent, 0)),
                   0};
    const int colours = int(palette.size() / 3);
    // A GIF colour table holds a power of two of entries, at least two. For 100 colours bits is 7:
    // the table has 128 entries, the size field holds 6, and 28 black entries fill it up.
    int bits = 1;
    while ((1 << bits) < colours)
        ++bits;
    bytes.push_back(0x2C);
    AppendUnsigned(bytes, uint64_t(rect.left), 2, true);
    AppendUnsigned(bytes, uint64_t(rect.top), 2, true);
    AppendUnsigned(bytes, uint64_t(rect.width), 2, true);
    AppendUnsigned(bytes, uint64_t(rect.height), 2, true);
    bytes.push_back(uint8_t(0x80 | (bits - 1)));
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    bytes.insert(bytes.end(), size_t(3 * ((1 << bits) - colours)), 0);

    const int budget = lossiness * lossiness * 9;
    const std::vector<uint8_t> alternatives = Alternatives(image.palette, budget);
    const int w = rect.width;
    const PixelRows& pixels = image.pixels;
    const PixelRows& shown = image.shown;
    // GIF's LZW code size starts at 2, even for a table of two colours. The first callback lists
    // the entries that may stand in for an index; the second decides whether one of them will do
    // at a given pixel.
    lzw.compress(
        image.indices, std::max(bits, 2), budget > 0,
        [&](size_t, uint8_t b) { return &alternatives[size_t(b) * (MaxAlternatives + 2)]; },
        [&](size_t i, uint8_t b) {
            const int x = int(i % size_t(w)), y = int(i / size_t(w));
            const uint8_t* s = pixels.at(x, y);
            // The transparent entry is judged by the colour already on the canvas, as that is what
            // the viewer would see.
            const uint8_t* v = int(b) == transparent ? shown.at(x, y) : &palette[size_t(b) * 3];
            // How busy the picture is here, 0 (flat) to 32: an error hides
            // in texture and grain, and shows on a flat colour.
            const uint8_t* left = x > 0 ? s - 3 : s;
            // On the patch's first row or column the pixel is compared with itself, which adds
            // nothing and keeps the pointer inside the patch.
            const uint8_t* up = y > 0 ? s - pixels.stride : s;
            int busy = 0;
            for (int ch = 0; ch < 3; ++ch)
                busy = std::max(busy, std::abs(s[ch] - left[ch]) + std::abs(s[ch] - up[ch]));
            // The budget grows with the busyness. With a budget of 324, a busyness of 8 allows a
            // Distance up to 81, and 32 or more allows all 324; at 0 only a Distance of 0 passes.
            return Distance(s[0], s[1], s[2], v[0], v[1], v[2]) * 32 <= budget * std::min(busy, 32);
        },
        bytes);
    return bytes;
}

} // namespace converter
