#include "PpmFrames.h"

#include "GifEncoder.h"
#include "common/FileIo.h"
#include "common/Threads.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace converter {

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

    // Frames are read on a thread of their own, a few ahead (up to 24 MiB
    // of them, one of a UHD picture), so that the decoder works while the
    // encoder works and neither waits for the other. A frame is read only
    // once there is room for it: no more are held than those and the one
    // being encoded. A frame larger than that (DCI 4K and up) is read when
    // the encoder asks for it: the decoder has the next one ready meanwhile.
    WorkQueue<Frame> frames(2);
    Worker reader;
    std::string cannotStart;
    const bool started = reader.start(
        [&] {
            try {
                while (frames.awaitRoom()) {
                    Frame f = readFrame();
                    const bool last = f.end || !f.error.empty();
                    if (!f.pixels.empty())
                        frames.setRoom(std::clamp<size_t>((size_t(24) << 20) / f.pixels.size(), 0, 16));
                    if (!frames.push(std::move(f)) || last)
                        return;
                }
            } catch (...) {
                // The reader could not keep a frame: the encoder is told why.
                frames.stop(WhyItEnded(std::current_exception()));
            }
        },
        &cannotStart);
    if (!started)
        return "cannot start reading the frames: " + cannotStart;
    // The next frame; nothing when the reader failed, and why in the queue.
    const auto next = [&]() -> std::optional<Frame> {
        std::optional<Frame> f = frames.take();
        if (f)
            frames.done();
        return f;
    };
    std::string result;
    try {
        std::unique_ptr<GifEncoder> encoder;
        int width = 0, height = 0;
        while (true) {
            // A stop is heeded between frames: the frames read ahead are
            // not worth the wait of a big GIF's encoding.
            if (settings.stopped && settings.stopped()) {
                result = GifStopped;
                break;
            }
            std::optional<Frame> taken = next();
            if (!taken) {
                result = frames.reason();
                break;
            }
            Frame& f = *taken;
            if (!f.error.empty()) {
                result = f.error;
                break;
            }
            if (f.end) {
                if (encoder)
                    encoder->finish();
                else
                    result = NoFrames;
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
    } catch (const std::bad_alloc&) {
        result = "out of memory";
    } catch (const std::exception& e) {
        result = e.what();
    }
    stop = true;
    frames.stop({});
    reader.join();
    return result;
}

} // namespace converter
