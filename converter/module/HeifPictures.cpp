/*
 * Builds one JPEG from a HEIF picture that is stored as a grid of separately coded HEVC tiles. The
 * layout is checked first; then each tile goes into one decoder as a packet numbered by its place
 * in the grid, and what comes back is copied onto a canvas of the full picture's size. Once every
 * tile is placed, the canvas gets its colour tags, is cut to the crop and mirrored if asked, and
 * goes to JpegWriter, which does the turning and any colour conversion. That order matters: the
 * tags are read by the writer, and the mirroring works on the cut picture before it is turned.
 */
#include "HeifPictures.h"

#include "contract/WorkFolder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace converter {

using namespace libav;

namespace {

DecodeResult Failure(std::string why) {
    return {DecodeOutcome::Failed, std::move(why)};
}

// Bytes a sample of each plane takes, for the planar formats HEVC decodes
// to (8 to 16 bits a sample); 0 for any other.
int SampleBytes(const AVPixFmtDescriptor& format) {
    if (format.flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
        return 0;
    // Packed formats with several components are refused here; grey, with its single component,
    // passes without the planar flag.
    if (format.nb_components > 1 && !(format.flags & AV_PIX_FMT_FLAG_PLANAR))
        return 0;
    return format.comp[0].depth > 8 ? 2 : 1;
}

// The number of planes of a planar format.
int PlaneCount(const AVPixFmtDescriptor& format) {
    // The highest plane index used, plus one: planar Y'CbCr with components on planes 0, 1 and 2
    // gives 3, grey gives 1.
    int planes = 0;
    for (int c = 0; c < format.nb_components; ++c)
        planes = std::max(planes, format.comp[c].plane + 1);
    return planes;
}

// How much a plane's samples are subsampled, as shifts of x and y: the
// chroma planes' by the format's, the luma's and alpha's not at all.
struct Shifts {
    int x = 0;
    int y = 0;
};
Shifts ShiftsOf(const AVPixFmtDescriptor& format, int plane) {
    const bool chroma = plane == 1 || plane == 2;
    return chroma ? Shifts{format.log2_chroma_w, format.log2_chroma_h} : Shifts{};
}

// Copies a w x h region of src at (sx, sy) into dst at (dx, dy), each plane
// at its own subsampling; the offsets are even where the chroma is halved.
void CopyRegion(const AVFrame& src, int sx, int sy, AVFrame& dst, int dx, int dy, int w, int h) {
    const AVPixFmtDescriptor& format = *av_pix_fmt_desc_get(AVPixelFormat(src.format));
    const int bytes = SampleBytes(format);
    for (int plane = 0; plane < PlaneCount(format); ++plane) {
        const auto [xs, ys] = ShiftsOf(format, plane);
        // Negating around the shift rounds up, so an odd edge keeps its last chroma sample: a
        // width of 5 at shift 1 gives -((-5) >> 1) = 3, where a plain shift would give 2.
        const int width = -((-w) >> xs), height = -((-h) >> ys);
        av_image_copy_plane(dst.data[plane] + ptrdiff_t(dy >> ys) * dst.linesize[plane] + (dx >> xs) * bytes,
                            dst.linesize[plane],
                            src.data[plane] + ptrdiff_t(sy >> ys) * src.linesize[plane] + (sx >> xs) * bytes,
                            src.linesize[plane], width * bytes, height);
    }
}

// The frame mirrored: left and right changing places, or top and bottom.
FramePtr Mirrored(const AVFrame& src, bool leftRight) {
    FramePtr out(av_frame_alloc());
    if (!out)
        return out;
    out->format = src.format;
    out->width = src.width;
    out->height = src.height;
    // The size and format must be set before the buffer is allocated. The copied properties carry
    // the colour tags, which the JPEG writer reads from whichever frame it is given.
    if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), &src) < 0)
        return nullptr;
    const AVPixFmtDescriptor& format = *av_pix_fmt_desc_get(AVPixelFormat(src.format));
    const int bytes = SampleBytes(format);
    for (int plane = 0; plane < PlaneCount(format); ++plane) {
        const auto [xs, ys] = ShiftsOf(format, plane);
        const int width = -((-src.width) >> xs), height = -((-src.height) >> ys);
        for (int y = 0; y < height; ++y) {
            // For top and bottom the rows are read from the last upwards: of 4 rows, output row 0
            // comes from input row 3.
            const uint8_t* in =
                src.data[plane] + ptrdiff_t(leftRight ? y : height - 1 - y) * src.linesize[plane];
            uint8_t* row = out->data[plane] + ptrdiff_t(y) * out->linesize[plane];
            if (!leftRight) {
                std::memcpy(row, in, size_t(width) * size_t(bytes));
                continue;
            }
            // Samples are moved whole, so the two bytes of a deeper sample keep their order.
            for (int x = 0; x < width; ++x)
                std::memcpy(row + x * bytes, in + (width - 1 - x) * bytes, size_t(bytes));
        }
    }
    return out;
}

} // namespace

// Returns at the first problem with its reason. coloursKept is set only after the picture has been
// put together, so an earlier return leaves the caller's value as it was.
DecodeResult HeifPictureToJpeg(const QuorvaneHeifPicture& p, const std::string& jpeg,
                               const JpegOptions& options, bool& coloursKept,
                               const std::function<bool()>& stop) {
    const size_t tileCount = size_t(p.columns) * p.rows;
    // A tile count of zero is refused here, so the divisions by p.columns further down have a
    // divisor that is not zero.
    if (!p.config || p.configSize == 0 || tileCount == 0 || !p.tiles || !p.tileSizes || p.width == 0 ||
        p.height == 0 || p.cropWidth == 0 || p.cropHeight == 0 || p.cropLeft + p.cropWidth > p.width ||
        p.cropTop + p.cropHeight > p.height || p.anticlockwiseTurns < 0 || p.anticlockwiseTurns > 3 ||
        p.mirror < 0 || p.mirror > 2)
        return Failure("the HEIF picture's layout is not whole");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec)
        return Failure("ffmpeg's libraries have no HEVC decoder");
    CodecPtr decoder(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    FramePtr tile(av_frame_alloc());
    if (!decoder || !packet || !tile)
        return Failure("out of memory");
    // The decoder's context takes ownership of this buffer and frees it with av_free, so it has to
    // come from libavutil's allocator. The zeroed padding is there because bitstream readers may
    // read past the end; extradata_size leaves it out.
    decoder->extradata = static_cast<uint8_t*>(av_mallocz(p.configSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata)
        return Failure("out of memory");
    std::memcpy(decoder->extradata, p.config, p.configSize);
    decoder->extradata_size = int(p.configSize);
    // Every tile is a picture of its own: the decoder's threads each take
    // one (as many as the program allows where it says).
    decoder->thread_count = 0;
    // Zero leaves the number of threads to libavcodec. Text that is no number and negative values
    // come out as 0 too, and larger values stop at 256.
    if (const char* threads = std::getenv(quorvane::ThreadsVariable))
        decoder->thread_count = std::clamp(std::atoi(threads), 0, 256);
    // With frame threads the pictures come out some packets after they went in, which is why tiles
    // are matched by number and the decoder is drained at the end.
    decoder->thread_type = FF_THREAD_FRAME;
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0)
        return Failure(CallFailed("avcodec_open2", code));

    FramePtr canvas;
    int tileWidth = 0, tileHeight = 0;
    size_t placed = 0;
    // Refusing a tile that is already done makes placed a count of different tiles, so placed ==
    // tileCount means that the grid is full and the canvas exists.
    std::vector<bool> done(tileCount, false);
    std::string failure;
    // Each decoded tile in its place on the picture, the first of them
    // telling the tiles' size and format.
    const auto place = [&](const AVFrame& frame) {
        // The pts is the tile's index as set on its packet. A frame without a time has a negative
        // pts and is refused as well. An empty string returned means success.
        const int64_t index = frame.pts;
        if (index < 0 || size_t(index) >= tileCount || done[size_t(index)])
            return "the HEVC decoder gave a picture that is no tile";
        if (!canvas) {
            const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
            if (!format || SampleBytes(*format) == 0)
                return "the HEIF picture's tiles are of a pixel format no photo has";
            tileWidth = frame.width;
            tileHeight = frame.height;
            // Tiles may reach beyond the picture but not fall short of it: 8 columns of 512 make
            // 4096, enough for a width of 4032. The product is taken in 64 bits so that it cannot
            // wrap.
            if (uint64_t(tileWidth) * p.columns < p.width || uint64_t(tileHeight) * p.rows < p.height)
                return "the HEIF picture's tiles do not cover it";
            canvas.reset(av_frame_alloc());
            if (!canvas)
                return "out of memory";
            canvas->format = frame.format;
            canvas->width = int(p.width);
            canvas->height = int(p.height);
            // The first tile's properties come along, so its colour tags stand wherever the file
            // gives none.
            if (av_frame_get_buffer(canvas.get(), 0) < 0 || av_frame_copy_props(canvas.get(), &frame) < 0)
                return "out of memory";
        } else if (frame.width != tileWidth || frame.height != tileHeight || frame.format != canvas->format) {
            return "the HEIF picture's tiles differ in size or format";
        }
        // Tiles run row by row: with 8 columns, index 9 is column 1 of row 1.
        const int column = int(size_t(index) % p.columns), row = int(size_t(index) / p.columns);
        const int x = column * tileWidth, y = row * tileHeight;
        // Cuts off what overhangs: at a width of 4032, column 7 of 512-wide tiles starts at 3584
        // and keeps 448. A tile wholly outside has no size left; it is not copied but still counts
        // as placed.
        const int w = std::min(tileWidth, int(p.width) - x), h = std::min(tileHeight, int(p.height) - y);
        if (w > 0 && h > 0)
            CopyRegion(frame, 0, 0, *canvas, x, y, w, h);
        done[size_t(index)] = true;
        ++placed;
        return "";
    };
    // Takes all the pictures that are ready. Needing more input and having reached the end both
    // count as success, so the same code serves after each packet and for the final drain.
    const auto receive = [&]() -> bool {
        for (;;) {
            const int code = avcodec_receive_frame(decoder.get(), tile.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0) {
                failure = CallFailed("avcodec_receive_frame", code);
                return false;
            }
            const std::string why = place(*tile);
            av_frame_unref(tile.get());
            if (!why.empty()) {
                failure = why;
                return false;
            }
        }
    };
    for (size_t i = 0; i < tileCount; ++i) {
        if (stop())
            return {DecodeOutcome::Stopped, {}};
        // The upper limit lets the size fit an int together with the padding that av_new_packet
        // adds.
        if (!p.tiles[i] || p.tileSizes[i] == 0 ||
            p.tileSizes[i] > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
            return Failure("the HEIF picture's tile " + std::to_string(i + 1) + " is empty");
        if (av_new_packet(packet.get(), int(p.tileSizes[i])) < 0)
            return Failure("out of memory");
        std::memcpy(packet->data, p.tiles[i], p.tileSizes[i]);
        packet->pts = packet->dts = int64_t(i);
        packet->flags |= AV_PKT_FLAG_KEY;
        // The decoder was emptied after the packet before, so it has no cause to ask for a read
        // first, and any negative code is a real failure.
        const int code = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (code < 0)
            return Failure(CallFailed("avcodec_send_packet", code) + " (tile " + std::to_string(i + 1) + ")");
        if (!receive())
            return Failure(failure);
    }
    // A null packet tells the decoder that no more input follows, which releases the pictures its
    // threads still hold.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!receive())
        return Failure(failure);
    if (placed != tileCount)
        return Failure("the HEVC decoder gave " + std::to_string(placed) + " of the HEIF picture's " +
                       std::to_string(tileCount) + " tiles");

    // Its colours as the file says, else as its tiles say; a still that
    // says none is full-range BT.601, as HEIF readers take it. A number
    // that names nothing (a damaged file's) says nothing.
    if (p.primaries >= 0 && p.primaries < AVCOL_PRI_NB &&
        av_color_primaries_name(AVColorPrimaries(p.primaries)))
        canvas->color_primaries = AVColorPrimaries(p.primaries);
    if (p.transfer >= 0 && p.transfer < AVCOL_TRC_NB &&
        av_color_transfer_name(AVColorTransferCharacteristic(p.transfer)))
        canvas->color_trc = AVColorTransferCharacteristic(p.transfer);
    if (p.matrix >= 0 && p.matrix < AVCOL_SPC_NB && av_color_space_name(AVColorSpace(p.matrix)))
        canvas->colorspace = AVColorSpace(p.matrix);
    if (p.fullRange >= 0)
        canvas->color_range = p.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // Filled in last, so that these defaults give way to the file and the tiles. Left unspecified,
    // a picture of 720 lines or more would be taken for BT.709 by the JPEG writer.
    if (canvas->colorspace == AVCOL_SPC_UNSPECIFIED)
        canvas->colorspace = AVCOL_SPC_SMPTE170M;
    if (canvas->color_range == AVCOL_RANGE_UNSPECIFIED)
        canvas->color_range = AVCOL_RANGE_JPEG;

    // The clean aperture, its top left on the chroma's grid.
    const AVPixFmtDescriptor& format = *av_pix_fmt_desc_get(AVPixelFormat(canvas->format));
    const int alignX = 1 << format.log2_chroma_w, alignY = 1 << format.log2_chroma_h;
    // Rounded down to a whole chroma sample, so that luma and chroma start at the same spot: with
    // halved chroma, a left edge of 5 becomes 4. The crop's width and height stay as they are.
    const int left = int(p.cropLeft) / alignX * alignX, top = int(p.cropTop) / alignY * alignY;
    // A plain copy of the struct shares the canvas's pixels without holding a reference: the
    // canvas must outlive it, and it must not be unreferenced. Only its plane pointers and size
    // change; the row strides stay the canvas's.
    AVFrame cut = *canvas;
    const int bytes = SampleBytes(format);
    for (int plane = 0; plane < PlaneCount(format); ++plane) {
        const auto [xs, ys] = ShiftsOf(format, plane);
        cut.data[plane] += ptrdiff_t(top >> ys) * cut.linesize[plane] + (left >> xs) * bytes;
    }
    cut.width = int(p.cropWidth);
    cut.height = int(p.cropHeight);

    // A mirror after the turn is a mirror before it, the other way after
    // an odd turn; the writer turns it.
    const int turns = (4 - p.anticlockwiseTurns) % 4;
    FramePtr mirrored;
    const AVFrame* upright = &cut;
    if (p.mirror != 0) {
        // For example, one anticlockwise turn gives turns = 3, which is odd, so mirror 1 swaps top
        // and bottom here; with no turn it swaps left and right.
        const bool leftRight = (p.mirror == 1) != (turns % 2 == 1);
        mirrored = Mirrored(cut, leftRight);
        if (!mirrored)
            return Failure("out of memory");
        upright = mirrored.get();
    }
    // The negation of the test by which JpegWriter::write chooses its conversion through linear
    // light; the two must stay in step, or the caller is told the wrong thing about the colours.
    coloursKept =
        !(NeedsSrgbPictures(*upright) && !(options.keepWideColours && !IsHighDynamicRange(*upright)));
    // With series false the path is used as it stands, so the number 1 given to write does not
    // appear in the file's name.
    JpegWriter writer(jpeg, turns, options, false);
    if (const std::string why = writer.write(*upright, {1}); !why.empty())
        return Failure(why);
    return {DecodeOutcome::Made, {}};
}

} // namespace converter
