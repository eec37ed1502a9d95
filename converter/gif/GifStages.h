// The GIF encoder's stages, each handing the next a type of its own:
//   a frame and the canvas -> FindChange -> ChangedPatch
//   ChangedPatch -> PaletteChooser -> IndexedPatch
//   IndexedPatch -> ImageBlocks -> the GIF's bytes (and the indices the
//                  viewer shows) -> Canvas::draw.
// GifEncoder runs them one frame at a time.
#pragma once

#include "GifEncoder.h"
#include "Lzw.h"
#include "NearestColour.h"
#include "common/FileIo.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

struct liq_attr;

namespace converter {

// A rectangle of the picture, in pixels.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Rows of R, G, B pixels read where they lie, not copied (a 4K frame or
// canvas is 25 MB), stride bytes apart, from a patch's top left.
struct PixelRows {
    const uint8_t* origin = nullptr;
    size_t stride = 0;
    const uint8_t* row(int y) const { return origin + size_t(y) * stride; }
    const uint8_t* at(int x, int y) const { return row(y) + size_t(x) * 3; }
};

// A pixel has moved when one channel differs by more than the threshold.
inline bool Moved(const uint8_t* a, const uint8_t* b, int threshold) {
    return std::abs(a[0] - b[0]) > threshold || std::abs(a[1] - b[1]) > threshold ||
           std::abs(a[2] - b[2]) > threshold;
}

// A rectangle of a frame over what the viewer shows there: the frame and
// the canvas must stay as they are while the patch is indexed and written.
struct PatchPixels {
    Rect rect;
    PixelRows pixels; // of the frame
    PixelRows shown;  // of the canvas
    // A pixel moved where a channel differs from what is shown by more than
    // this; -1: every pixel is drawn.
    int threshold = -1;
    bool moved(int x, int y) const { return Moved(pixels.at(x, y), shown.at(x, y), threshold); }
};

// The part of a frame that moved away from what the viewer shows.
struct ChangedPatch : PatchPixels {
    // The colour cells (NearestColour::cellOf) of the moved pixels.
    std::vector<uint8_t> used;
    // Whether some pixel is left as it was.
    bool anyKept = false;
};

// A GIF image's colours, R, G, B each, and its transparent entry (-1 when
// none, and then every pixel is drawn).
struct Palette {
    std::vector<uint8_t> colours;
    int transparent = -1;
};

// A patch with its palette, and each pixel's entry in it. The lossy
// compression weighs each pixel's error against the frame and what was shown.
struct IndexedPatch : PatchPixels {
    Palette palette;
    std::vector<uint8_t> indices;
};

// What a viewer shows after the frames so far: R, G, B.
class Canvas {
public:
    Canvas(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    const uint8_t* pixels() const { return m_pixels.data(); }
    // Draws an image over it, but for its transparent pixels.
    void draw(const IndexedPatch& image);

private:
    int m_width, m_height;
    std::vector<uint8_t> m_pixels;
};

// The pixels of a frame (the canvas' size, R, G, B) that moved away from the
// canvas by more than threshold in one channel (every pixel with -1),
// within the smallest rectangle that holds them; nothing when none moved.
std::optional<ChangedPatch> FindChange(const uint8_t* rgb, const Canvas& canvas, int threshold);

// Gives each patch a palette and maps its pixels to it. The palette of the
// patch before serves again while it fits this one nearly as well as it
// fitted its own: choosing colours is the costliest step, and consecutive
// frames look alike. Otherwise libimagequant chooses a palette of the
// patch's own, and where most of the pixels drawn with one of its colours
// have one colour exactly (a flat panel, a line, text), that colour is taken.
// A moved pixel stays as shown where that is as near its colour as the
// palette comes.
class PaletteChooser {
public:
    explicit PaletteChooser(const GifSettings& settings);
    ~PaletteChooser();
    PaletteChooser(const PaletteChooser&) = delete;
    PaletteChooser& operator=(const PaletteChooser&) = delete;

    IndexedPatch index(ChangedPatch patch);

private:
    // Maps the image's pixels to its palette, the moved ones of those colour
    // cells; the mean distance of the moved ones from their colours.
    double remap(IndexedPatch& image, const std::vector<uint8_t>& used);
    bool fits(const ChangedPatch& patch);
    Palette quantize(ChangedPatch& patch);

    liq_attr* m_attr = nullptr;
    NearestColour m_nearest;
    // The latest palette chosen, and how far the moved pixels of its patch
    // were from it on average.
    Palette m_last;
    double m_lastError = 0;
};

// Where most of the pixels drawn with an entry of the image's palette have
// one colour exactly, that colour becomes the entry's: libimagequant's
// colours are averages, a level or two off. Whether a colour changed.
bool SnapToExactColours(IndexedPatch& image);

// The image as GIF blocks: its graphic control (leave in place; the delay
// is left 0, for the writer to fill in at bytes 4 and 5), its descriptor and
// local palette, and its LZW data, lossy by the settings' lossiness where
// the picture is busy. The entries the lossy compression takes instead of a
// pixel's own are written back into the image's indices: they are what the
// viewer will show.
Bytes ImageBlocks(IndexedPatch& image, int lossiness, LzwWriter& lzw);

} // namespace converter
