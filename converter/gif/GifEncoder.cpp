#include "GifEncoder.h"

#include "GifStages.h"
#include "common/ByteOrder.h"

#include <cmath>
#include <optional>

#include <dlfcn.h>

namespace converter {

int GifFrameDelay(long frame, double framesPerSecond) {
    const auto end = [&](long k) { return long(std::llround(double(k) * 100.0 / framesPerSecond)); };
    return int(end(frame + 1) - end(frame));
}

struct GifEncoder::Impl {
    GifSettings settings;
    OutFile out;
    Canvas canvas;
    PaletteChooser palettes;
    LzwWriter lzw;
    bool first = true;
    long frame = 0;
    // The latest frame, encoded, held back until the next one shows whether
    // anything moved (if not, the two become one longer frame).
    Bytes pending;
    int pendingDelay = 0;

    Impl(int f, int w, int h, const GifSettings& s) : settings(s), out(f), canvas(w, h), palettes(s) {}

    void flushPending() {
        if (pending.empty())
            return;
        // The graphic control's delay.
        pending[4] = uint8_t(pendingDelay & 0xFF);
        pending[5] = uint8_t(pendingDelay >> 8);
        out.write(pending);
        pending.clear();
    }

    // The frame as a GIF image into `bytes`, through the stages; false when
    // nothing moved. The frame held back is written first when something
    // did: its length is known then, and the two need not be held at once.
    bool encode(const uint8_t* rgb, Bytes& bytes) {
        std::optional<ChangedPatch> change = FindChange(rgb, canvas, first ? -1 : settings.changeThreshold);
        if (!change)
            return false;
        flushPending();
        IndexedPatch image = palettes.index(std::move(*change));
        bytes = ImageBlocks(image, settings.lossiness, lzw);
        canvas.draw(image);
        first = false;
        return true;
    }
};

GifEncoder::GifEncoder(int fd, int width, int height, const GifSettings& settings) {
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
    m = std::make_unique<Impl>(fd, width, height, settings);

    Bytes head = {'G', 'I', 'F', '8', '9', 'a'};
    AppendUnsigned(head, uint64_t(width), 2, true);
    AppendUnsigned(head, uint64_t(height), 2, true);
    head.insert(head.end(), {0x00, 0x00, 0x00}); // no global colour table
    if (settings.loop >= 0) {
        head.insert(head.end(),
                    {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
        AppendUnsigned(head, uint64_t(settings.loop), 2, true);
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
    m->pending = std::move(next);
    m->pendingDelay = delay;
}

void GifEncoder::finish() {
    m->flushPending();
    m->out.write(Bytes{0x3B});
}

} // namespace converter
