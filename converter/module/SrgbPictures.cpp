/*
 * Turns decoded video frames into full-range JPEG colours with zimg, and tells from a frame's tags
 * whether it needs that. Missing tags are first filled in by one helper, so the two checks and the
 * conversion judge a frame alike. The conversion goes from the source's YUV to linear float RGB,
 * rolls off highlights where the transfer is HLG or PQ, and then goes to 8-bit 4:2:0 YUV in the
 * caller's frame. An SrgbPictures keeps its graphs and buffers between frames and rebuilds them
 * when the format, size or colours change. Every call writes to those buffers, so one object must
 * not convert two frames at once.
 */
#include "SrgbPictures.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <zimg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace converter {

namespace {

// A frame's colours as players take them: untagged video is BT.709 from 720
// lines up and BT.601 below, of limited range, BT.709's primaries and
// transfer.
struct Colours {
    int matrix;
    int primaries;
    int transfer;
    bool full;
};

Colours ColoursOf(const AVFrame& f) {
    Colours c{f.colorspace, f.color_primaries, f.color_trc, f.color_range == AVCOL_RANGE_JPEG};
    // Height alone decides: an untagged 720x1280 portrait frame gets BT.709, a 1280x718 one
    // BT.601.
    if (c.matrix == AVCOL_SPC_UNSPECIFIED || c.matrix == AVCOL_SPC_RESERVED || c.matrix <= 0)
        c.matrix = f.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    if (c.primaries == AVCOL_PRI_UNSPECIFIED || c.primaries == AVCOL_PRI_RESERVED || c.primaries <= 0)
        c.primaries = AVCOL_PRI_BT709;
    if (c.transfer == AVCOL_TRC_UNSPECIFIED || c.transfer == AVCOL_TRC_RESERVED || c.transfer <= 0)
        c.transfer = AVCOL_TRC_BT709;
    // The yuvj formats are full range by definition, so the format's name overrules a missing or
    // limited range tag.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f.format));
    if (d && std::string(d->name).rfind("yuvj", 0) == 0)
        c.full = true;
    return c;
}

bool HighDynamicRange(const Colours& c) {
    return c.transfer == AVCOL_TRC_ARIB_STD_B67 || c.transfer == AVCOL_TRC_SMPTE2084;
}

// ffmpeg's Möbius tone curve: the identity up to knee, then a smooth roll-off
// that brings peak to 1.
float Mobius(float in, float knee, float peak) {
    if (in <= knee)
        return in;
    const float a = -knee * knee * (peak - 1) / (knee * knee - 2 * knee + peak);
    const float b = (knee * knee - 2 * knee * peak + peak) / std::max(peak - 1, 1e-6f);
    return (b * b + 2 * b * knee + knee * knee) / (b - a) * (in + a) / (in + b);
}

struct GraphDeleter {
    void operator()(zimg_filter_graph* g) const { zimg_filter_graph_free(g); }
};
using GraphPtr = std::unique_ptr<zimg_filter_graph, GraphDeleter>;

// Pairs with av_malloc; memory from it must not go to delete.
struct Freed {
    void operator()(void* p) const { av_free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freed>;

constexpr size_t Alignment = 64;

// Rounds up to a multiple of Alignment: a row of 1080 floats is 4320 bytes and takes 4352.
size_t Aligned(size_t n) {
    return (n + Alignment - 1) / Alignment * Alignment;
}

} // namespace

bool IsHighDynamicRange(const AVFrame& frame) {
    return HighDynamicRange(ColoursOf(frame));
}

// The matrix alone is no reason: a BT.601 frame with standard primaries and an SDR transfer gives
// false, while BT.2020 primaries or an HLG transfer give true.
bool NeedsSrgbPictures(const AVFrame& frame) {
    const Colours c = ColoursOf(frame);
    const bool standard = c.primaries == AVCOL_PRI_BT709 || c.primaries == AVCOL_PRI_SMPTE170M ||
                          c.primaries == AVCOL_PRI_BT470BG || c.primaries == AVCOL_PRI_SMPTE240M;
    return !standard || HighDynamicRange(c);
}

// The key fields say which frames the graphs fit. The format of -1 matches no frame that gets as
// far as the comparison, so a fresh set is always built first.
struct SrgbPictures::Graphs {
    // What the graphs were made for.
    int format = -1, width = 0, height = 0;
    Colours colours{};
    GraphPtr toLinear, toJpeg;
    // Linear RGB, one float plane a colour; the graphs' scratch room.
    Buffer rgb, scratch;
    size_t rgbStride = 0;
};

SrgbPictures::SrgbPictures() : m(std::make_unique<Graphs>()) {}
// Defined here because unique_ptr needs the complete Graphs to delete it, and the header only
// declares it.
SrgbPictures::~SrgbPictures() = default;

std::string SrgbPictures::toJpegColours(const AVFrame& frame, AVFrame& out) {
    const Colours c = ColoursOf(frame);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        d->nb_components < 3 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->comp[0].depth > 16)
        return "its pictures are of a form the colour conversion does not read";
    // zimg's vector code needs aligned rows, so both the plane's start and its stride are checked;
    // a misaligned frame is refused, not copied.
    for (int p = 0; p < 3; ++p) {
        if (reinterpret_cast<uintptr_t>(frame.data[p]) % 32 != 0 || frame.linesize[p] % 32 != 0)
            return "its pictures are not laid out as the colour conversion reads them";
    }
    Graphs& g = *m;
    const bool same = g.format == frame.format && g.width == frame.width && g.height == frame.height &&
                      g.colours.matrix == c.matrix && g.colours.primaries == c.primaries &&
                      g.colours.transfer == c.transfer && g.colours.full == c.full;
    if (!same) {
        // Clears the key along with the old graphs. The key is set again only after everything
        // below has succeeded, so a failed build is tried anew on the next call and never used
        // half made.
        g = Graphs{};
        zimg_image_format source, linear, jpeg;
        zimg_image_format_default(&source, ZIMG_API_VERSION);
        source.width = unsigned(frame.width);
        source.height = unsigned(frame.height);
        // A 10-bit frame is read as 16-bit words, with depth telling zimg how many bits count.
        source.pixel_type = d->comp[0].depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
        source.depth = unsigned(d->comp[0].depth);
        source.subsample_w = d->log2_chroma_w;
        source.subsample_h = d->log2_chroma_h;
        source.color_family = ZIMG_COLOR_YUV;
        // zimg counts as ITU-T H.273 does, and so does ffmpeg.
        source.matrix_coefficients = zimg_matrix_coefficients_e(c.matrix);
        source.transfer_characteristics = zimg_transfer_characteristics_e(c.transfer);
        source.color_primaries = zimg_color_primaries_e(c.primaries);
        source.pixel_range = c.full ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
        // Copying keeps the width and height, so neither graph scales the picture.
        linear = source;
        linear.pixel_type = ZIMG_PIXEL_FLOAT;
        linear.depth = 32;
        linear.subsample_w = linear.subsample_h = 0;
        linear.color_family = ZIMG_COLOR_RGB;
        linear.matrix_coefficients = ZIMG_MATRIX_RGB;
        linear.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
        linear.color_primaries = ZIMG_PRIMARIES_709;
        linear.pixel_range = ZIMG_RANGE_FULL;
        jpeg = linear;
        jpeg.pixel_type = ZIMG_PIXEL_BYTE;
        jpeg.depth = 8;
        jpeg.subsample_w = jpeg.subsample_h = 1;
        jpeg.color_family = ZIMG_COLOR_YUV;
        jpeg.matrix_coefficients = ZIMG_MATRIX_BT470_BG;
        jpeg.transfer_characteristics = ZIMG_TRANSFER_709;
        zimg_graph_builder_params params;
        zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
        // Sets which luminance becomes 1.0 in linear light. The Peak used for the roll-off divides
        // by the same 203, so the two must change together.
        params.nominal_peak_luminance = 203;
        params.allow_approximate_gamma = 1;
        g.toLinear.reset(zimg_filter_graph_build(&source, &linear, &params));
        g.toJpeg.reset(zimg_filter_graph_build(&linear, &jpeg, &params));
        if (!g.toLinear || !g.toJpeg)
            return "its colours cannot be converted";
        size_t a = 0, b = 0;
        if (zimg_filter_graph_get_tmp_size(g.toLinear.get(), &a) ||
            zimg_filter_graph_get_tmp_size(g.toJpeg.get(), &b))
            return "its colours cannot be converted";
        g.rgbStride = Aligned(size_t(frame.width) * sizeof(float));
        g.rgb.reset(static_cast<uint8_t*>(av_malloc(g.rgbStride * size_t(frame.height) * 3)));
        // The graphs run one after the other, so one scratch buffer of the larger size serves
        // both.
        g.scratch.reset(static_cast<uint8_t*>(av_malloc(std::max(a, b))));
        if (!g.rgb || !g.scratch)
            return "out of memory";
        g.format = frame.format;
        g.width = frame.width;
        g.height = frame.height;
        g.colours = c;
    }
    zimg_image_buffer_const in{};
    in.version = ZIMG_API_VERSION;
    zimg_image_buffer rgb{};
    rgb.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; ++p) {
        // ZIMG_BUFFER_MAX says that the buffer holds the whole plane, not a ring of a few rows.
        in.plane[p] = {frame.data[p], frame.linesize[p], ZIMG_BUFFER_MAX};
        // zimg's planes of RGB are R, G, B.
        rgb.plane[p] = {g.rgb.get() + size_t(p) * g.rgbStride * size_t(frame.height), ptrdiff_t(g.rgbStride),
                        ZIMG_BUFFER_MAX};
    }
    if (zimg_filter_graph_process(g.toLinear.get(), &in, &rgb, g.scratch.get(), nullptr, nullptr, nullptr,
                                  nullptr))
        return "its colours cannot be converted";
    // Works in place on the linear planes, so it must come after the first graph and before the
    // second. SDR frames with wide primaries skip it.
    if (HighDynamicRange(c)) {
        // A phone's HDR is mastered for 1000 cd/m²; below 0.8 of the
        // reference white nothing changes.
        constexpr float Knee = 0.8f, Peak = 1000.0f / 203;
        for (int y = 0; y < frame.height; ++y) {
            float* r =
                reinterpret_cast<float*>(static_cast<uint8_t*>(rgb.plane[0].data) + size_t(y) * g.rgbStride);
            float* gr =
                reinterpret_cast<float*>(static_cast<uint8_t*>(rgb.plane[1].data) + size_t(y) * g.rgbStride);
            float* b =
                reinterpret_cast<float*>(static_cast<uint8_t*>(rgb.plane[2].data) + size_t(y) * g.rgbStride);
            for (int x = 0; x < frame.width; ++x) {
                const float brightest = std::max({r[x], gr[x], b[x], 1e-6f});
                if (brightest <= Knee)
                    continue;
                // One factor for all three colours keeps their ratios: 2, 1 and 0.5 become about
                // 0.979, 0.489 and 0.245. Curving each colour separately would shift the hue.
                const float scale = Mobius(brightest, Knee, Peak) / brightest;
                r[x] *= scale;
                gr[x] *= scale;
                b[x] *= scale;
            }
        }
    }
    zimg_image_buffer_const linear{};
    linear.version = ZIMG_API_VERSION;
    zimg_image_buffer jpeg{};
    jpeg.version = ZIMG_API_VERSION;
    // The second graph reads the planes the first one wrote and writes straight into out, whose
    // planes must already be allocated.
    for (int p = 0; p < 3; ++p) {
        linear.plane[p] = {rgb.plane[p].data, rgb.plane[p].stride, ZIMG_BUFFER_MAX};
        jpeg.plane[p] = {out.data[p], out.linesize[p], ZIMG_BUFFER_MAX};
    }
    if (zimg_filter_graph_process(g.toJpeg.get(), &linear, &jpeg, g.scratch.get(), nullptr, nullptr, nullptr,
                                  nullptr))
        return "its colours cannot be converted";
    return {};
}

} // namespace converter
