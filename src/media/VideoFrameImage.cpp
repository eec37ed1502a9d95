/*
 * Converts a video frame to a QImage in plain processor code. VideoFrameToImage maps the frame,
 * then copies it straight out if its format has a QImage equivalent. Otherwise LayoutOf describes
 * where the samples lie, MatrixFor works out the colour coefficients, and ConvertYuv runs one loop
 * that serves all the YUV layouts. The layout holds bare pointers into the mapped memory, so the
 * conversion has to end before the frame is unmapped.
 */
#include "media/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstdint>

namespace {

// Where the luma and chroma samples of one frame lie. A sample is one byte,
// or a little-endian 16-bit word whose top `depth` bits hold the value.
struct YuvLayout {
    const uchar* y = nullptr;
    int yStride = 0;
    // The steps and strides count bytes, not samples: 16-bit luma that lies side by side has a
    // step of 2.
    int yStep = 1;            // bytes from one pixel's luma to the next
    const uchar* u = nullptr; // null: a grey picture
    const uchar* v = nullptr;
    int cStride = 0;
    int cStep = 1;
    int cShiftX = 0; // chroma is subsampled by 2^shift
    int cShiftY = 0;
    bool wide = false; // 16-bit samples
    // Sample shifts left by this before it takes the high byte, so it stays 0 where the value
    // already fills the top of the word.
    int lowBits = 0;   // for wide samples: unused low bits to drop (6 for 10-bit values in the low bits)
};

// Fixed-point coefficients (scaled by 2^16) of one YCbCr matrix and range.
struct YuvMatrix {
    int yScale, yOffset, rv, gu, gv, bu;
};

// A stated BT.709 or BT.2020 is obeyed. An undefined space is judged by height, so 720 rows give
// BT.709 and 576 rows give BT.601, which also serves the spaces not named here. A range other than
// Full, an unknown one included, counts as limited.
YuvMatrix MatrixFor(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height) {
    double kr = 0.299, kb = 0.114; // BT.601
    if (space == QVideoFrameFormat::ColorSpace_BT709 ||
        (space == QVideoFrameFormat::ColorSpace_Undefined && height >= 720)) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (space == QVideoFrameFormat::ColorSpace_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    const bool full = range == QVideoFrameFormat::ColorRange_Full;
    // Limited-range luma spans 16 to 235 and chroma 224 steps, so both are stretched to 255. Luma
    // 235 gives (235 - 16) * 76309, which rounds to 255 after the shift by 16.
    const double ys = full ? 1.0 : 255.0 / 219.0;
    const double cs = full ? 1.0 : 255.0 / 224.0;
    // The cast to int drops the fraction towards zero, so the half added for rounding must have
    // the sign of x; gu and gv are negative.
    const auto fixed = [](double x) { return int(x * 65536.0 + (x < 0 ? -0.5 : 0.5)); };
    return {fixed(ys),
            full ? 0 : 16,
            fixed(cs * 2.0 * (1.0 - kr)),
            fixed(-cs * 2.0 * kb * (1.0 - kb) / kg),
            fixed(-cs * 2.0 * kr * (1.0 - kr) / kg),
            fixed(cs * 2.0 * (1.0 - kb))};
}

inline int Sample(const uchar* p, const YuvLayout& l) {
    if (!l.wide)
        return *p;
    const int word = p[0] | (p[1] << 8);
    // Brings a wide sample down to 8 bits. The 10-bit value 512 with lowBits 6 becomes 32768, and
    // its high byte is 128. The mask drops what the shift pushed above 16 bits.
    return (word << l.lowBits) >> 8 & 0xFF;
}

inline uchar Clamp(int x) {
    return uchar(std::clamp(x, 0, 255));
}

// Expects a layout filled by LayoutOf from a frame that is still mapped. Gives a null image when
// the picture cannot be allocated.
QImage ConvertYuv(const YuvLayout& l, int width, int height, const YuvMatrix& m) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
        const uchar* yRow = l.y + qsizetype(row) * l.yStride;
        // One chroma row serves 2^cShiftY picture rows: with a shift of 1, rows 4 and 5 both read
        // chroma row 2. The widening to qsizetype keeps the offset from overflowing an int.
        const qsizetype cOffset = qsizetype(row >> l.cShiftY) * l.cStride;
        for (int x = 0; x < width; ++x) {
            const int luma = (Sample(yRow + qsizetype(x) * l.yStep, l) - m.yOffset) * m.yScale;
            // Zero is neutral chroma, so a grey layout yields red, green and blue equal to the
            // scaled luma.
            int u = 0, v = 0;
            if (l.u) {
                const qsizetype c = cOffset + qsizetype(x >> l.cShiftX) * l.cStep;
                u = Sample(l.u + c, l) - 128;
                v = Sample(l.v + c, l) - 128;
            }
            // The 32768 is half of 2^16 and rounds to nearest. Strong colours can land below 0 or
            // above 255 here, so each channel is clamped before it is packed.
            const int r = (luma + m.rv * v + 32768) >> 16;
            const int g = (luma + m.gu * u + m.gv * v + 32768) >> 16;
            const int b = (luma + m.bu * u + 32768) >> 16;
            // Format_RGB32 expects its top byte to be 0xFF.
            out[x] = 0xFF000000u | uint32_t(Clamp(r)) << 16 | uint32_t(Clamp(g)) << 8 | Clamp(b);
        }
    }
    return image;
}

// The sample layout of a mapped frame, or false for a format we do not read.
bool LayoutOf(QVideoFrame& f, YuvLayout& l) {
    const auto plane = [&f](int i) -> const uchar* { return f.bits(i); };
    switch (f.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV420P10: {
        if (f.planeCount() < 3)
            return false;
        const bool yv12 = f.pixelFormat() == QVideoFrameFormat::Format_YV12;
        const bool ten = f.pixelFormat() == QVideoFrameFormat::Format_YUV420P10;
        // YV12 stores V before U, so its planes 1 and 2 change places. The stride of plane 1
        // serves both chroma planes. 4:2:2 halves the chroma across only, hence its vertical shift
        // of 0.
        l = {plane(0),
             f.bytesPerLine(0),
             ten ? 2 : 1,
             plane(yv12 ? 2 : 1),
             plane(yv12 ? 1 : 2),
             f.bytesPerLine(1),
             ten ? 2 : 1,
             1,
             f.pixelFormat() == QVideoFrameFormat::Format_YUV422P ? 0 : 1,
             ten,
             ten ? 6 : 0};
        return true;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016: {
        if (f.planeCount() < 2)
            return false;
        const bool wide = f.pixelFormat() == QVideoFrameFormat::Format_P010 ||
                          f.pixelFormat() == QVideoFrameFormat::Format_P016;
        const int s = wide ? 2 : 1;
        const bool swap = f.pixelFormat() == QVideoFrameFormat::Format_NV21;
        // U and V alternate in the second plane, so one chroma pair takes 2 * s bytes and the
        // second of the two starts s bytes in. For P010 that is a step of 4 with V at offset 2;
        // NV21 has V first.
        l = {plane(0),
             f.bytesPerLine(0),
             s,
             plane(1) + (swap ? s : 0),
             plane(1) + (swap ? 0 : s),
             f.bytesPerLine(1),
             2 * s,
             1,
             1,
             wide,
             0};
        return true;
    }
    case QVideoFrameFormat::Format_UYVY:
        // Four bytes, U Y V Y, carry two pixels. Pixel 3 takes its luma from byte 1 + 3 * 2 = 7
        // and its chroma from bytes 4 and 6, since 3 >> 1 is pair 1.
        l = {
            plane(0) + 1, f.bytesPerLine(0), 2, plane(0), plane(0) + 2, f.bytesPerLine(0), 4, 1, 0, false, 0};
        return true;
    case QVideoFrameFormat::Format_YUYV:
        l = {plane(0), f.bytesPerLine(0), 2, plane(0) + 1, plane(0) + 3, f.bytesPerLine(0), 4, 1, 0, false,
             0};
        return true;
    case QVideoFrameFormat::Format_AYUV:
    case QVideoFrameFormat::Format_AYUV_Premultiplied:
        // Byte 0 of each pixel is the alpha, which is not read; the picture comes out opaque.
        l = {plane(0) + 1,
             f.bytesPerLine(0),
             4,
             plane(0) + 2,
             plane(0) + 3,
             f.bytesPerLine(0),
             4,
             0,
             0,
             false,
             0};
        return true;
    case QVideoFrameFormat::Format_Y8:
    case QVideoFrameFormat::Format_Y16: {
        const bool wide = f.pixelFormat() == QVideoFrameFormat::Format_Y16;
        l = {plane(0), f.bytesPerLine(0), wide ? 2 : 1, nullptr, nullptr, 0, 1, 0, 0, wide, 0};
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QImage VideoFrameToImage(const QVideoFrame& source) {
    // Mapping needs a non-const frame, hence the local handle on the caller's frame.
    QVideoFrame frame(source);
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const int width = frame.width(), height = frame.height();
    const QImage::Format rgb = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (rgb != QImage::Format_Invalid) {
        // Packed RGB: the mapped bytes are a picture already; copy them out
        // before the frame is unmapped.
        image = QImage(frame.bits(0), width, height, frame.bytesPerLine(0), rgb).copy();
    } else if (YuvLayout layout; LayoutOf(frame, layout)) {
        const QVideoFrameFormat format = frame.surfaceFormat();
        image =
            ConvertYuv(layout, width, height, MatrixFor(format.colorSpace(), format.colorRange(), height));
    }
    // Reached by known and unknown formats alike, so a successful map is matched by an unmap. By
    // now the image owns its pixels.
    frame.unmap();
    // Rows stored bottom first were read in memory order, so the finished picture is turned upside
    // down.
    if (!image.isNull() && frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop)
        image = image.mirrored(false, true);
    return image;
}
