// The converter's own GIF encoder. ffmpeg decodes and scales; this turns
// the frames into a GIF one at a time, so memory does not grow with the
// clip's length:
// - each frame gets a palette of its own, made by libimagequant from the
//   pixels that changed; where most pixels of a palette colour share one
//   colour exactly (flat panels, lines, text), that colour is taken, so that
//   drawn pictures keep their colours;
// - a pixel that is still close enough to what the viewer shows already is
//   left transparent, which keeps still parts still and the file small; so
//   is a pixel that moved where what is shown is as near as the palette's
//   colour;
// - where the picture is busy, a nearly equal colour that continues what the
//   compression has seen already is taken, which shortens the file a great
//   deal (on flat colours, where it would show, it is not);
// - the work on each frame is shared by two threads, and frames are read
//   ahead on a third.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace converter {

struct GifSettings {
    // The frames' constant rate; each frame lasts 1/rate s, rounded to the
    // GIF's hundredths so that the total stays right.
    double framesPerSecond = 25;
    // How often the animation plays: 0 for ever.
    int loop = 0;
    // A pixel whose colour is within this distance (0..255 per channel) of
    // what is shown already stays as it is.
    int changeThreshold = 6;
    // Lossy compression: a pixel where the picture is busy may be shown in a
    // colour this far from its own (0..255, as a weighted distance) when that
    // makes the file smaller; less where the picture is flatter.
    int lossiness = 6;
    // libimagequant's speed, 1 (best) to 10 (fastest), and its quality range.
    int speed = 10;
    int minQuality = 0;
    int maxQuality = 100;
    // Asked before each frame: once it says so, no more frames are encoded
    // and the GIF is left unfinished (a job that was stopped). May be empty.
    std::function<bool()> stopped;
};

// What a frame lasts, in hundredths of a second: frame k of a clip at the
// given rate ends at round((k+1)*100/rate).
int GifFrameDelay(long frame, double framesPerSecond);

class GifEncoder {
public:
    // Writes the GIF to fd, which stays open. Throws FormatError.
    GifEncoder(int fd, int width, int height, const GifSettings& settings);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Adds the next frame: width*height pixels of 8-bit R, G, B. Throws
    // FormatError when the file cannot be written.
    void addFrame(const uint8_t* rgb);
    // Writes what is pending and the end of the file. Throws FormatError.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace converter
