// The player's frame conversion: every sample layout the playback backend may
// hand over gives the colour the video holds, with the planes in their order.
#include "TestSupport.h"
#include "media/VideoFrameImage.h"

#include <QGuiApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace {

// Builds video frames of one known colour, converts them with VideoFrameToImage() and compares the
// pixels with the colour expected. FlatFrame() lays a Yuv sample out in the planes of the wanted
// format, with Put() writing the single samples, and flatColours() runs this for each pairing of
// layout and colour in its table. Two more tests cover another matrix and range, and a frame
// without content.
struct Yuv {
    int y, u, v;
};

} // namespace

// The macro lets Yuv be a test table column. It must stand at global scope, which is why the
// unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Yuv)

namespace {

// Writes one sample: a byte, or a little-endian 16-bit word holding the
// value in its top bits (P010, P016) or its low ten bits (YUV420P10).
void Put(uchar* p, int value, QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // The 8-bit value becomes the high byte: 81 is stored as 0x5100, which is the ten-bit
        // value 324 shifted up by six.
        p[0] = 0;
        p[1] = uchar(value);
        break;
    case QVideoFrameFormat::Format_YUV420P10: {
        // Scaled from eight to ten bits: 81 becomes 324, or 0x144, stored as the bytes 0x44 and
        // 0x01.
        const int word = value << 2;
        p[0] = uchar(word & 0xFF);
        p[1] = uchar(word >> 8);
        break;
    }
    default:
        *p = uchar(value);
    }
}

// A frame of one flat colour in the given layout.
QVideoFrame FlatFrame(QVideoFrameFormat::PixelFormat format, QSize size, Yuv c) {
    QVideoFrameFormat surface(size, format);
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    // The planes can be reached only between map() and unmap(). A failed map gives an invalid
    // frame, which flatColours() checks for.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = size.width(), h = size.height();
    // step is the distance in bytes between samples of one kind, and offset the place of the
    // first. Rows start at multiples of bytesPerLine(), which may be more than the width needs.
    // For UYVY at width 8, luma has step 2 and offset 1 and so fills bytes 1, 3, up to 15.
    const auto fillPlane = [&](int plane, int samples, int rows, int step, int offset, int value) {
        for (int row = 0; row < rows; ++row)
            for (int i = 0; i < samples; ++i)
                Put(frame.bits(plane) + row * frame.bytesPerLine(plane) + i * step + offset, value, format);
    };
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        const bool yv12 = format == QVideoFrameFormat::Format_YV12;
        fillPlane(0, w, h, 1, 0, c.y);
        // YV12 keeps V in plane 1 and U in plane 2, the reverse of YUV420P. Halving needs even
        // sides: 8 by 6 gives 4 by 3 chroma samples.
        fillPlane(yv12 ? 2 : 1, w / 2, h / 2, 1, 0, c.u);
        fillPlane(yv12 ? 1 : 2, w / 2, h / 2, 1, 0, c.v);
        break;
    }
    case QVideoFrameFormat::Format_YUV420P10:
        fillPlane(0, w, h, 2, 0, c.y);
        fillPlane(1, w / 2, h / 2, 2, 0, c.u);
        fillPlane(2, w / 2, h / 2, 2, 0, c.v);
        break;
    case QVideoFrameFormat::Format_YUV422P:
        fillPlane(0, w, h, 1, 0, c.y);
        // Chroma is halved across but not down, so it has as many rows as luma.
        fillPlane(1, w / 2, h, 1, 0, c.u);
        fillPlane(2, w / 2, h, 1, 0, c.v);
        break;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        const bool nv21 = format == QVideoFrameFormat::Format_NV21;
        fillPlane(0, w, h, 1, 0, c.y);
        // Both chroma samples share plane 1 in pairs, and the offset decides which comes first: U
        // in NV12, V in NV21.
        fillPlane(1, w / 2, h / 2, 2, nv21 ? 1 : 0, c.u);
        fillPlane(1, w / 2, h / 2, 2, nv21 ? 0 : 1, c.v);
        break;
    }
    case QVideoFrameFormat::Format_P010:
        fillPlane(0, w, h, 2, 0, c.y);
        // As in NV12, but each sample takes two bytes, so a pair is four bytes long and V starts
        // at byte 2.
        fillPlane(1, w / 2, h / 2, 4, 0, c.u);
        fillPlane(1, w / 2, h / 2, 4, 2, c.v);
        break;
    case QVideoFrameFormat::Format_UYVY:
        fillPlane(0, w / 2, h, 4, 0, c.u);
        fillPlane(0, w, h, 2, 1, c.y);
        fillPlane(0, w / 2, h, 4, 2, c.v);
        break;
    case QVideoFrameFormat::Format_YUYV:
        fillPlane(0, w, h, 2, 0, c.y);
        fillPlane(0, w / 2, h, 4, 1, c.u);
        fillPlane(0, w / 2, h, 4, 3, c.v);
        break;
    case QVideoFrameFormat::Format_BGRA8888: {
        // Packed RGB: the colour is given as r, g, b in y, u, v.
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                uchar* p = frame.bits(0) + row * frame.bytesPerLine(0) + 4 * x;
                p[0] = uchar(c.v);
                p[1] = uchar(c.u);
                p[2] = uchar(c.y);
                p[3] = 255;
            }
        break;
    }
    // A format without a case leaves its frame valid but unwritten, so a new table row needs a
    // case here as well.
    default:
        break;
    }
    frame.unmap();
    return frame;
}

} // namespace

class TestVideoFrame : public QObject {
    Q_OBJECT
private slots:
    void flatColours_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<Yuv>("sample");
        QTest::addColumn<QColor>("expected");
        // BT.601 limited range: red, green, blue and a mid grey.
        const QList<QPair<QByteArray, QPair<Yuv, QColor>>> colours = {
            {"red", {{81, 90, 240}, QColor(255, 0, 0)}},
            {"green", {{145, 54, 34}, QColor(0, 255, 0)}},
            {"blue", {{41, 240, 110}, QColor(0, 0, 255)}},
            {"grey", {{126, 128, 128}, QColor(128, 128, 128)}},
        };
        const QList<QPair<QByteArray, QVideoFrameFormat::PixelFormat>> formats = {
            {"YUV420P", QVideoFrameFormat::Format_YUV420P},     {"YV12", QVideoFrameFormat::Format_YV12},
            {"YUV422P", QVideoFrameFormat::Format_YUV422P},     {"NV12", QVideoFrameFormat::Format_NV12},
            {"NV21", QVideoFrameFormat::Format_NV21},           {"P010", QVideoFrameFormat::Format_P010},
            {"UYVY", QVideoFrameFormat::Format_UYVY},           {"YUYV", QVideoFrameFormat::Format_YUYV},
            {"YUV420P10", QVideoFrameFormat::Format_YUV420P10},
        };
        // Nine layouts by four colours make 36 rows, and the packed RGB row below is added once.
        for (const auto& [formatName, format] : formats)
            for (const auto& [colourName, colour] : colours)
                QTest::newRow(formatName + ' ' + colourName) << int(format) << colour.first << colour.second;
        QTest::newRow("BGRA8888 orange")
            << int(QVideoFrameFormat::Format_BGRA8888) << Yuv{250, 120, 10} << QColor(250, 120, 10);
    }
    void flatColours() {
        QFETCH(int, format);
        QFETCH(Yuv, sample);
        QFETCH(QColor, expected);
        const QVideoFrame frame = FlatFrame(QVideoFrameFormat::PixelFormat(format), QSize(8, 6), sample);
        QVERIFY(frame.isValid());
        const QImage image = VideoFrameToImage(frame);
        QCOMPARE(image.size(), QSize(8, 6));
        // Two opposite corners and a point inside: (7, 5) depends on the last chroma sample of a
        // subsampled plane.
        for (QPoint at : {QPoint(0, 0), QPoint(7, 5), QPoint(3, 2)}) {
            const QColor got = image.pixelColor(at);
            // The tolerance absorbs rounding. For red, 1.164 * (81 - 16) + 1.596 * (240 - 128) is
            // about 254. With U and V exchanged, the same sample would give roughly (15, 63, 255),
            // so the coloured rows reveal swapped planes, while grey cannot.
            QVERIFY2(qAbs(got.red() - expected.red()) <= 3 && qAbs(got.green() - expected.green()) <= 3 &&
                         qAbs(got.blue() - expected.blue()) <= 3,
                     qPrintable(QStringLiteral("%1,%2,%3").arg(got.red()).arg(got.green()).arg(got.blue())));
        }
    }

    void fullRangeAndHighDefinitionMatrices() {
        // The same samples mean another colour under another matrix or range.
        QVideoFrameFormat surface(QSize(2, 2), QVideoFrameFormat::Format_YUV420P);
        surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
        surface.setColorRange(QVideoFrameFormat::ColorRange_Full);
        QVideoFrame frame(surface);
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        // BT.709 full range red: Y 54, Cb 99, Cr 255.
        std::memset(frame.bits(0), 54, frame.mappedBytes(0));
        std::memset(frame.bits(1), 99, frame.mappedBytes(1));
        std::memset(frame.bits(2), 255, frame.mappedBytes(2));
        frame.unmap();
        const QColor got = VideoFrameToImage(frame).pixelColor(0, 0);
        // Red is 54 + 1.5748 * 127, about 254, and the other two come out near or below zero. The
        // BT.601 matrix in full range would give a red of only about 232, which misses the bound.
        QVERIFY2(got.red() >= 250 && got.green() <= 5 && got.blue() <= 5,
                 qPrintable(QStringLiteral("%1,%2,%3").arg(got.red()).arg(got.green()).arg(got.blue())));
    }

    // A default-constructed frame has neither format nor pixels, and the result must be a null
    // image that a caller can test for.
    void invalidFrameGivesNoPicture() { QVERIFY(VideoFrameToImage(QVideoFrame()).isNull()); }
};

QUORVANE_TEST_MAIN(TestVideoFrame, QGuiApplication)
#include "tst_videoframe.moc"
