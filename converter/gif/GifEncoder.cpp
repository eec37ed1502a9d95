#include "GifEncoder.h"

#include "Lzw.h"
#include "NearestColour.h"
#include "common/FileIo.h"
#include "common/TwoThreads.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace converter {

int GifFrameDelay(long frame, double framesPerSecond) {
    const auto end = [&](long k) { return long(std::llround(double(k) * 100.0 / framesPerSecond)); };
    return int(end(frame + 1) - end(frame));
}

namespace {

// A pixel has moved when one channel differs by more than the threshold.
inline bool Moved(const uint8_t* a, const uint8_t* b, int threshold) {
    return std::abs(a[0] - b[0]) > threshold || std::abs(a[1] - b[1]) > threshold ||
           std::abs(a[2] - b[2]) > threshold;
}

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

    // The part of a frame that changed.
    struct Patch {
        // Its rectangle in the picture.
        int left = 0, top = 0, w = 0, h = 0;
        // Its pixels, R, G, B and A: 0 where a pixel is left as shown.
        std::vector<uint8_t> rgba;
        // What the viewer shows there now, R, G, B.
        std::vector<uint8_t> shown;
        // The colour cells (NearestColour::cellOf) of the moved pixels.
        std::vector<uint8_t> used;
        // Whether some pixel is left as it was.
        bool anyKept = false;
        // The palette index of each pixel, once chosen.
        std::vector<uint8_t> indices;
    };

    // The pixel of a frame, or of the canvas, at (x, y) of the patch.
    static const uint8_t* at(const uint8_t* base, const Patch& patch, int width, int x, int y) {
        return base + ((size_t(patch.top + y) * size_t(width)) + size_t(patch.left + x)) * 3;
    }

    // The rectangle of pixels that moved away from what is shown by more
    // than threshold; false when none did.
    bool changedRectangle(const uint8_t* rgb, int threshold, Patch& patch) const {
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
        patch.left = left;
        patch.top = top;
        patch.w = right - left + 1;
        patch.h = bottom - top + 1;
        return true;
    }

    // The patch's pixels: the moved ones opaque, the others transparent
    // (their colour stays beside, for the lossy compression), and the
    // colour cells of the moved ones.
    void collect(const uint8_t* rgb, int threshold, Patch& patch) const {
        const int w = patch.w, h = patch.h;
        patch.rgba.assign(size_t(w) * size_t(h) * 4, 0);
        patch.shown.assign(size_t(w) * size_t(h) * 3, 0);
        patch.used.assign(32 * 32 * 32, 0);
        patch.indices.assign(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y) {
            std::memcpy(&patch.shown[size_t(y) * size_t(w) * 3], at(canvas.data(), patch, width, 0, y),
                        size_t(w) * 3);
            const uint8_t* s = at(rgb, patch, width, 0, y);
            const uint8_t* c = &patch.shown[size_t(y) * size_t(w) * 3];
            uint8_t* d = patch.rgba.data() + size_t(y) * size_t(w) * 4;
            for (int x = 0; x < w; ++x, s += 3, c += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = Moved(s, c, threshold) ? 255 : 0;
                if (d[3])
                    patch.used[size_t(NearestColour::cellOf(s))] = 1;
                else
                    patch.anyKept = true;
            }
        }
    }

    // Maps every pixel (transparent where it did not move, else its nearest
    // colour, or what is shown when that is no farther) and returns the mean
    // distance of the moved ones.
    double remap(Patch& patch, const std::vector<uint8_t>& palette, int transparent) {
        nearest.build(palette, transparent, patch.used);
        const int w = patch.w;
        double sums[2] = {0, 0};
        size_t counts[2] = {0, 0};
        InHalves(patch.h, [&](int y0, int y1) {
            // Summed apart and stored once: the two halves' sums share a cache line.
            double sum = 0;
            size_t count = 0;
            for (size_t i = size_t(y0) * size_t(w); i < size_t(y1) * size_t(w); ++i) {
                if (patch.rgba[4 * i + 3] == 0) {
                    patch.indices[i] = uint8_t(transparent);
                    continue;
                }
                const uint8_t* s = &patch.rgba[4 * i];
                patch.indices[i] = nearest.find(s);
                const uint8_t* p = &palette[size_t(patch.indices[i]) * 3];
                int d = Distance(s[0], s[1], s[2], p[0], p[1], p[2]);
                // A pixel stays as shown where that is as near its colour
                // as the palette comes: as good a picture, and fewer bytes.
                if (transparent >= 0) {
                    const uint8_t* v = &patch.shown[3 * i];
                    const int kept = Distance(s[0], s[1], s[2], v[0], v[1], v[2]);
                    if (kept <= d) {
                        patch.indices[i] = uint8_t(transparent);
                        d = kept;
                    }
                }
                sum += d;
                ++count;
            }
            const int half = y0 == 0 ? 0 : 1;
            sums[half] = sum;
            counts[half] = count;
        });
        return (sums[0] + sums[1]) / double(std::max<size_t>(1, counts[0] + counts[1]));
    }

    // Whether the latest palette fits the moved pixels of a frame nearly as
    // well as it fitted its own, judged on one pixel in 16.
    bool fits(const Patch& patch) {
        const int w = patch.w, h = patch.h;
        const std::vector<uint8_t>& rgba = patch.rgba;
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

    // Where most of the pixels drawn with a colour of the palette have one
    // colour exactly (a flat panel, a drawn line, text), that colour becomes
    // the palette's: libimagequant's colours are averages, a level or two
    // off, and a flat picture then keeps its colours exact. True when a
    // colour changed.
    bool snapToExactColours(const Patch& patch, std::vector<uint8_t>& palette, int transparent) const {
        const size_t colours = palette.size() / 3;
        const auto packed = [](const uint8_t* c) {
            return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        };
        // How many pixels each entry draws, and the colour most of them
        // have if one does (a majority vote); then how many have it.
        std::vector<uint32_t> candidate(colours, 0), votes(colours, 0), drawn(colours, 0), same(colours, 0);
        const size_t pixels = patch.indices.size();
        const auto isDrawn = [&](size_t i) {
            return patch.rgba[4 * i + 3] != 0 && int(patch.indices[i]) != transparent;
        };
        for (size_t i = 0; i < pixels; ++i) {
            if (!isDrawn(i))
                continue;
            const uint8_t entry = patch.indices[i];
            const uint32_t colour = packed(&patch.rgba[4 * i]);
            ++drawn[entry];
            if (votes[entry] == 0)
                candidate[entry] = colour;
            votes[entry] += candidate[entry] == colour ? 1 : uint32_t(-1);
        }
        for (size_t i = 0; i < pixels; ++i) {
            if (isDrawn(i))
                same[patch.indices[i]] += packed(&patch.rgba[4 * i]) == candidate[patch.indices[i]];
        }
        bool changed = false;
        for (size_t e = 0; e < colours; ++e) {
            uint8_t* c = &palette[e * 3];
            if (same[e] * 2 > drawn[e] && packed(c) != candidate[e]) {
                c[0] = uint8_t(candidate[e] >> 16);
                c[1] = uint8_t(candidate[e] >> 8);
                c[2] = uint8_t(candidate[e]);
                changed = true;
            }
        }
        return changed;
    }

    // A palette of the patch's own, chosen by libimagequant, and its
    // transparent colour (-1 when none, and then every pixel is drawn).
    void quantize(Patch& patch, std::vector<uint8_t>& palette, int& transparent) {
        const int w = patch.w, h = patch.h;
        std::vector<uint8_t>& rgba = patch.rgba;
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
                patch.used[size_t(NearestColour::cellOf(&rgba[i]))] = 1;
            }
        }
    }

    // The frame before's palette serves again while it fits this frame
    // nearly as well as it fitted its own: choosing colours is the costliest
    // step, and consecutive frames look alike. Otherwise the patch gets a
    // palette of its own. Either way its pixels are mapped to the palette.
    void choosePalette(Patch& patch, std::vector<uint8_t>& palette, int& transparent) {
        if (!lastPalette.empty() && (!patch.anyKept || lastTransparent >= 0) && fits(patch)) {
            remap(patch, lastPalette, lastTransparent);
            palette = lastPalette;
            transparent = lastTransparent;
            return;
        }
        quantize(patch, palette, transparent);
        lastError = remap(patch, palette, transparent);
        if (snapToExactColours(patch, palette, transparent))
            lastError = remap(patch, palette, transparent);
        lastPalette = palette;
        lastTransparent = transparent;
    }

    // The patch as a GIF image, its graphic control first (its delay filled
    // in when it is written).
    void writeImage(Patch& patch, const std::vector<uint8_t>& palette, int transparent, Bytes& bytes) {
        const int w = patch.w;
        bytes.clear();
        bytes.insert(bytes.end(), {0x21, 0xF9, 0x04, uint8_t(1 << 2 | (transparent >= 0 ? 1 : 0)), 0, 0,
                                   uint8_t(std::max(transparent, 0)), 0});
        const int colours = int(palette.size() / 3);
        int bits = 1;
        while ((1 << bits) < colours)
            ++bits;
        bytes.push_back(0x2C);
        PutLe16(bytes, patch.left);
        PutLe16(bytes, patch.top);
        PutLe16(bytes, patch.w);
        PutLe16(bytes, patch.h);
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
        const std::vector<uint8_t>& rgba = patch.rgba;
        const std::vector<uint8_t>& shown = patch.shown;
        lzw.compress(
            patch.indices, std::max(bits, 2), budget > 0,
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
    }

    // What the viewer shows once the patch is drawn.
    void updateCanvas(const Patch& patch, const std::vector<uint8_t>& palette, int transparent) {
        InHalves(patch.h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* index = patch.indices.data() + size_t(y) * size_t(patch.w);
                uint8_t* row =
                    canvas.data() + (size_t(patch.top + y) * size_t(width) + size_t(patch.left)) * 3;
                for (int x = 0; x < patch.w; ++x) {
                    if (int(index[x]) == transparent)
                        continue;
                    std::memcpy(row + size_t(x) * 3, &palette[size_t(index[x]) * 3], 3);
                }
            }
        });
    }

    // Encodes the frame into `bytes`; false when nothing moved.
    bool encode(const uint8_t* rgb, Bytes& bytes) {
        const int threshold = first ? -1 : settings.changeThreshold;
        Patch patch;
        if (!changedRectangle(rgb, threshold, patch))
            return false;
        collect(rgb, threshold, patch);
        std::vector<uint8_t> palette;
        int transparent = -1;
        choosePalette(patch, palette, transparent);
        writeImage(patch, palette, transparent, bytes);
        updateCanvas(patch, palette, transparent);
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

} // namespace converter
