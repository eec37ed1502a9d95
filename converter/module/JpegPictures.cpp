#include "JpegPictures.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace converter {

using namespace libav;

namespace {

// The full-range value of each 8-bit sample, for a plane of limited-range
// luma or chroma, rounded as ffmpeg's scaler rounds it.
SampleTable FullRangeTable(bool chroma) {
    SampleTable table{};
    for (int v = 0; v < 256; ++v) {
        // The sample is widened to 15 bits, as the factors below expect. Luma 16 gives 2048, then
        // 12335 >> 14 = 0; luma 235 gives 30080, then 32640, which rounds to 255. Chroma 128 gives
        // 16383 and comes back as 128.
        const int wide = v << 7;
        const int full = chroma ? (std::min(wide, 30775) * 4663 - 9289992) >> 12
                                : (std::min(wide, 30189) * 19077 - 39057361) >> 14;
        // The clamp is needed at both ends: luma 0 comes to -19, and the capped top value 32767
        // rounds to 256, which would wrap to 0 in a byte.
        table[size_t(v)] = uint8_t(std::clamp((full + 64) >> 7, 0, 255));
    }
    return table;
}

// Y'CbCr of the matrix of these luma weights, each of y (0 to 1), cb and cr
// (-0.5 to 0.5) alone, as BT.601's: the columns of the matrix between them.
std::array<std::array<double, 3>, 3> ToBt601(double kr, double kb) {
    std::array<std::array<double, 3>, 3> columns{};
    for (int k = 0; k < 3; ++k) {
        const double y = k == 0, cb = k == 1, cr = k == 2;
        const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
        const double g = (y - kr * r - kb * b) / (1 - kr - kb);
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        columns[size_t(k)] = {luma, (b - luma) / 1.772, (r - luma) / 1.402};
    }
    return columns;
}

// 8-bit 4:2:0 BT.709 made full-range BT.601 of the same size by the matrix
// between them: each chroma sample from itself, each luma sample with the
// chroma at its place, sited as MPEG's 4:2:0 has it (with the even columns;
// an odd one between two chroma samples). In 16-bit fixed point.
void Bt709ToJpeg(const AVFrame& in, AVFrame& out, bool fullRange) {
    const auto columns = ToBt601(0.2126, 0.0722);
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219, chromaScale = fullRange ? 1.0 : 255.0 / 224;
    const double lumaOffset = fullRange ? 0 : 16;
    const auto fixed = [](double v) { return int32_t(std::lround(v * 65536)); };
    // Luma: y * yMul + cb * cbY + cr * crY, the chroma about 128.
    const int32_t yMul = fixed(lumaScale * columns[0][0]);
    const int32_t cbY = fixed(chromaScale * columns[1][0]), crY = fixed(chromaScale * columns[2][0]);
    const int32_t yAdd = fixed(0.5 - lumaOffset * lumaScale * columns[0][0]) - 128 * (cbY + crY);
    const int32_t cbCb = fixed(chromaScale * columns[1][1]), crCb = fixed(chromaScale * columns[2][1]);
    const int32_t cbCr = fixed(chromaScale * columns[1][2]), crCr = fixed(chromaScale * columns[2][2]);
    const int32_t cbAdd = fixed(128.5) - 128 * (cbCb + crCb), crAdd = fixed(128.5) - 128 * (cbCr + crCr);
    const auto clip = [](int32_t v) { return uint8_t(std::clamp(v >> 16, 0, 255)); };
    const int chromaWidth = (in.width + 1) / 2, chromaHeight = (in.height + 1) / 2;
    std::vector<int32_t> lumaTerm(size_t(chromaWidth) + 1);
    for (int j = 0; j < chromaHeight; ++j) {
        const uint8_t* cbIn = in.data[1] + ptrdiff_t(j) * in.linesize[1];
        const uint8_t* crIn = in.data[2] + ptrdiff_t(j) * in.linesize[2];
        uint8_t* cbOut = out.data[1] + ptrdiff_t(j) * out.linesize[1];
        uint8_t* crOut = out.data[2] + ptrdiff_t(j) * out.linesize[2];
        for (int i = 0; i < chromaWidth; ++i) {
            const int32_t cb = cbIn[i], cr = crIn[i];
            lumaTerm[size_t(i)] = cb * cbY + cr * crY + yAdd;
            cbOut[i] = clip(cb * cbCb + cr * crCb + cbAdd);
            crOut[i] = clip(cb * cbCr + cr * crCr + crAdd);
        }
        lumaTerm[size_t(chromaWidth)] = lumaTerm[size_t(chromaWidth) - 1];
        for (int row = 2 * j; row < std::min(2 * j + 2, in.height); ++row) {
            const uint8_t* yIn = in.data[0] + ptrdiff_t(row) * in.linesize[0];
            uint8_t* yOut = out.data[0] + ptrdiff_t(row) * out.linesize[0];
            for (int x = 0; x < in.width; ++x) {
                const size_t c = size_t(x) / 2;
                const int32_t term = x % 2 ? (lumaTerm[c] + lumaTerm[c + 1]) >> 1 : lumaTerm[c];
                yOut[x] = clip(yIn[x] * yMul + term);
            }
        }
    }
}

} // namespace

// Nothing is opened here, because the encoder needs a size and that is known only from the first
// frame.
JpegWriter::JpegWriter(std::string pattern, int turns, JpegOptions options, bool series)
    : m_pattern(std::move(pattern)), m_turns(turns), m_options(options), m_series(series) {}

std::string JpegWriter::write(const AVFrame& frame, const std::vector<int>& numbers) {
    if (!m_encoder && !open(frame))
        return "cannot make JPEG pictures of this video";
    if (av_frame_make_writable(m_upright.get()) < 0)
        return "out of memory";
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    bool fullRange =
        frame.color_range == AVCOL_RANGE_JPEG || (format && std::strncmp(format->name, "yuvj", 4) == 0);
    const AVFrame* source = &frame;
    // A JPEG's colours are BT.601's: 8-bit 4:2:0 of the first frame's size
    // takes a table, or, in HD video's BT.709 (an untagged one from 720
    // lines up is taken for it, as players take it), the matrix between
    // the two; anything else is turned by ffmpeg's scaler.
    int space = frame.colorspace;
    if (space < 1 || space > 10 || space == 8 || space == AVCOL_SPC_UNSPECIFIED)
        space = frame.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    const bool bt601 = space == AVCOL_SPC_BT470BG || space == AVCOL_SPC_SMPTE170M;
    if (NeedsSrgbPictures(frame) && !(m_options.keepWideColours && !IsHighDynamicRange(frame))) {
        // Wide colours and HDR, through linear light.
        if (frame.width != m_width || frame.height != m_height)
            return "the video's pictures change size";
        if (const std::string why = m_colours.toJpegColours(frame, *m_converted); !why.empty())
            return why;
        source = m_converted.get();
        fullRange = true;
    } else if ((frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) &&
               frame.width == m_width && frame.height == m_height && space == AVCOL_SPC_BT709) {
        Bt709ToJpeg(frame, *m_converted, fullRange);
        source = m_converted.get();
        fullRange = true;
    } else if ((frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) ||
               frame.width != m_width || frame.height != m_height || !bt601) {
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height,
                                            AVPixelFormat(frame.format), m_width, m_height,
                                            AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler)
            return "cannot convert the video's pictures";
        sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(space), fullRange,
                                 sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16, 1 << 16);
        sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, m_converted->data,
                  m_converted->linesize);
        source = m_converted.get();
        fullRange = true;
    }
    // A still loses an odd last column or row, as ffmpeg's crop cuts it.
    AVFrame even = *source;
    if (m_options.evenSides) {
        even.width &= ~1;
        even.height &= ~1;
    }
    CopyPicture(even, *m_upright, m_turns, fullRange ? SameValues() : m_luma,
                fullRange ? SameValues() : m_chroma);
    // The encoder wants its times to go forward; two decoders may hand
    // the pictures over out of their order.
    m_upright->pts = m_lastPts = std::max<int64_t>(m_lastPts + 1, numbers.front() - 1);
    m_upright->quality = m_encoder->global_quality;
    if (avcodec_send_frame(m_encoder.get(), m_upright.get()) < 0 ||
        avcodec_receive_packet(m_encoder.get(), m_packet.get()) < 0)
        return "cannot make a JPEG picture";
    std::string error;
    for (const int number : numbers) {
        if (error.empty())
            error = save(number);
    }
    av_packet_unref(m_packet.get());
    return error;
}

bool JpegWriter::open(const AVFrame& frame) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return false;
    m_encoder.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    m_upright.reset(av_frame_alloc());
    m_converted.reset(av_frame_alloc());
    if (!m_encoder || !m_packet || !m_upright || !m_converted)
        return false;
    m_width = frame.width;
    m_height = frame.height;
    const bool sideways = m_turns % 2 == 1;
    // The same rounding as in write, so that the cut picture fits m_upright: 1921x1081 with one
    // quarter turn makes an encoder of 1080x1920.
    const int width = m_options.evenSides ? m_width & ~1 : m_width;
    const int height = m_options.evenSides ? m_height & ~1 : m_height;
    AVCodecContext* enc = m_encoder.get();
    enc->width = sideways ? height : width;
    enc->height = sideways ? width : height;
    // ffmpeg's -q:v: a fixed quantiser, which it hands each frame too.
    if (m_options.quality > 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * m_options.quality;
    }
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->color_range = AVCOL_RANGE_JPEG;
    enc->time_base = {1, 1};
    enc->framerate = {1, 1};
    AVRational aspect = frame.sample_aspect_ratio;
    // A quarter turn swaps the pixel's sides too, 4:3 becoming 3:4. An unknown aspect has 0 on top
    // and is left alone, as its inverse would divide by zero.
    if (sideways && aspect.num > 0)
        aspect = av_inv_q(aspect);
    enc->sample_aspect_ratio = aspect;
    if (avcodec_open2(enc, codec, nullptr) < 0)
        return false;
    // Format and sides must be set before the buffers are allocated at the end. m_upright has the
    // cut and turned size, m_converted the first frame's own, because cutting and turning come
    // after conversion.
    m_upright->format = m_converted->format = AV_PIX_FMT_YUVJ420P;
    m_upright->width = enc->width;
    m_upright->height = enc->height;
    m_upright->color_range = AVCOL_RANGE_JPEG;
    m_upright->sample_aspect_ratio = aspect;
    m_converted->width = m_width;
    m_converted->height = m_height;
    m_luma = FullRangeTable(false);
    m_chroma = FullRangeTable(true);
    return av_frame_get_buffer(m_upright.get(), 0) >= 0 && av_frame_get_buffer(m_converted.get(), 0) >= 0;
}

std::string JpegWriter::save(int number) {
    char path[4096];
    if (!m_series) {
        // A length equal to the buffer's is refused too, as strcpy also writes the closing zero.
        // Outside a series the path is taken literally, percent signs included.
        if (m_pattern.size() >= sizeof path)
            return "the picture's path is too long";
        std::strcpy(path, m_pattern.c_str());
    } else if (av_get_frame_filename2(path, sizeof path, m_pattern.c_str(), number,
                                      AV_FRAME_FILENAME_FLAGS_MULTIPLE) < 0) {
        return "the picture series " + m_pattern + " has no place for a number";
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::string("cannot write ") + path + ": " + std::strerror(errno);
    const uint8_t* data = m_packet->data;
    size_t left = size_t(m_packet->size);
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is kept before close can change it. A write of 0 bytes sets no errno, so it is
            // reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return std::string("cannot write ") + path + ": " + std::strerror(error);
        }
        data += n;
        left -= size_t(n);
    }
    // Some file systems report a failed write only on closing, so the picture counts as saved only
    // after this.
    if (::close(fd) != 0)
        return std::string("cannot write ") + path + ": " + std::strerror(errno);
    return {};
}

} // namespace converter
