// The module's pictures of wide colours and of a high dynamic range, as an
// sRGB screen shows them: zimg takes a frame into linear light of BT.709's
// primaries (1.0 its reference white, 203 cd/m², as ITU-R BT.2408 has it),
// highlights above it are rolled off (the Möbius curve on each pixel's
// brightest part, so its hue stays), and zimg makes the JPEG's BT.601
// full-range YCbCr of it. The same rule as the converter's ffmpeg filters
// (plan/Colour.h), so that both ways give the same pictures.
#pragma once

#include <memory>
#include <string>

extern "C" {
struct AVFrame;
}

namespace converter {

// Whether a frame's colours, as tagged (untagged ones as players take them),
// are more than BT.709's or BT.601's: wider primaries, or HLG or PQ.
bool NeedsSrgbPictures(const AVFrame& frame);
// Whether its transfer is HLG's or PQ's.
bool IsHighDynamicRange(const AVFrame& frame);

class SrgbPictures {
public:
    SrgbPictures();
    ~SrgbPictures();
    SrgbPictures(const SrgbPictures&) = delete;
    SrgbPictures& operator=(const SrgbPictures&) = delete;

    // Writes the frame as sRGB into out, a YUVJ420P frame of its size;
    // "" or why it could not.
    std::string toJpegColours(const AVFrame& frame, AVFrame& out);

private:
    struct Graphs;
    std::unique_ptr<Graphs> m;
};

} // namespace converter
