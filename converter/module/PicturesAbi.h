// The interface of libquorvane_pictures.so, the module beside Report.exe that
// makes one picture a second and a GIF's frames with ffmpeg's libraries and
// tells what ffprobe would of an input. It is a module so that the converter
// loads those libraries, and the many under them, only when it needs them:
// loading them takes about 60 ms.
//
// This is the only header of the module that the rest of the converter
// includes. The module exports one function, QuorvanePicturesApi, which
// hands out the table of its entry points for a version it serves, or
// nullptr. No exception crosses the interface: every entry point catches
// them all and reports a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// What the converter hands an entry point that takes long: progress(value)
// follows the work (what value means is the entry point's), and a stop()
// other than 0 asks it to stop. Neither may throw. Both may be called from
// threads of the module's own, stop() from two at once; progress() is
// never called from two at once.
struct QuorvanePicturesCallbacks {
    void (*progress)(double value, void* context);
    int (*stop)(void* context);
    void* context;
};

// A HEIF still's picture as its file codes it: HEVC tiles, each one coded
// picture (NAL units, each after its length), under one decoder
// configuration (the hvcC box's contents), laid out row by row, the whole
// cut to width x height from its top left, then to its clean aperture,
// then turned, then mirrored. Colour fields are H.273's, -1 where the file
// says none (the tiles' own then stand).
struct QuorvaneHeifPicture {
    const uint8_t* config;
    size_t configSize;
    const uint8_t* const* tiles;
    const size_t* tileSizes;
    uint32_t columns;
    uint32_t rows;
    uint32_t width;
    uint32_t height;
    uint32_t cropLeft;
    uint32_t cropTop;
    uint32_t cropWidth;
    uint32_t cropHeight;
    // Quarter turns anticlockwise; mirror: 0 none, 1 left and right change
    // places, 2 top and bottom.
    int anticlockwiseTurns;
    int mirror;
    int primaries;
    int transfer;
    int matrix;
    int fullRange;
};

// Every entry point writes a reason, cut to reasonSize bytes and ended by a
// zero, into reason: why it failed or did not take the input (the libav
// call and libav's words for its code where one failed), or, with Made, a
// decoding failure it went on past as ffmpeg does; "" when there is none.
struct QuorvanePicturesApiV5 {
    // PicturesEachSecond (Screenshots.h): returns a DecodeOutcome's number.
    // progress: the share of the pictures written, 0 to 1.
    int (*picturesEachSecond)(const char* input, const char* pattern,
                              const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize);
    // GifFramesToPipe (GifFrames.h), the same way; progress: the seconds of
    // the input done.
    int (*gifFrames)(const char* input, const char* size, const char* rate, int fd,
                     const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize);
    // ProbeInput (MediaProbe.h): returns 1 when the input could be read, with
    // its length in seconds (0: unknown), and "base,average;colour" of its
    // first video, its rates and its colours' fields ("height,color_space,
    // color_range,color_primaries,color_transfer"; ";" without a video),
    // cut to ratesSize bytes; else 0, also for an input with several video
    // tracks, which ffprobe is asked about.
    int (*probeInput)(const char* input, int concatList, double* seconds, char* rates, size_t ratesSize,
                      char* reason, size_t reasonSize);
    // VideoPacketTimes (MediaProbe.h): hands take() the time in seconds of
    // each packet of the input's video, in the file's order, as ffprobe's
    // packet=pts_time has them, on the calling thread; returns 1 when the
    // input could be read through, else 0. take() may not throw.
    int (*videoPacketTimes)(const char* input, void (*take)(double seconds, void* context), void* context,
                            char* reason, size_t reasonSize);
    // PictureAt (OnePicture.h), the same way: quality is ffmpeg's -q:v (0:
    // the encoder's), flags PictureEvenSides and PictureKeepsDisplayP3;
    // progress is not called.
    int (*pictureAt)(const char* input, double seconds, const char* jpeg, int quality, int flags,
                     const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize);
    // HeifPictureToJpeg (HeifPictures.h), the same way: flags as pictureAt's,
    // progress is not called;
    // *coloursKept is set to 1 when the JPEG's colours are the picture's
    // own, as its colour profile describes them, and to 0 when they were
    // made sRGB (an HDR picture's, tone mapped).
    int (*heifPicture)(const QuorvaneHeifPicture* picture, const char* jpeg, int quality, int flags,
                       int* coloursKept, const QuorvanePicturesCallbacks* callbacks, char* reason,
                       size_t reasonSize);
};
inline constexpr int PictureEvenSides = 1;
inline constexpr int PictureKeepsDisplayP3 = 2;

// The table of entry points for a version, or nullptr when the module does
// not serve that version.
using QuorvanePicturesApiFunction = const void* (*)(uint32_t version);
}

namespace converter {

// The module's file name, its one exported function and the version of the
// table above.
inline constexpr const char* PicturesModuleName = "libquorvane_pictures.so";
inline constexpr const char* PicturesApiEntryName = "QuorvanePicturesApi";
inline constexpr uint32_t PicturesApiVersion = 5;

// A gap of more than this many seconds between one frame and the next is a
// break in the recording, not a pause: the frame after it follows the one
// before at one frame's distance of the output, on the module's way and on
// ffmpeg's alike. Then no input makes more pictures or GIF frames than the
// frames it holds, give or take the change of frame rate.
inline constexpr double LongestPause = 10;

// How the module's own decoding went; the numbers are the interface's.
enum class DecodeOutcome : int {
    Made = 0,
    // Not a video this way can take (frames without times, times that
    // jump, two video tracks and none plainly the clip, an odd rotation,
    // ...); ffmpeg makes the output instead, all of it. A GIF's frames are
    // refused before any is written.
    NotTaken = 1,
    // The output could not be written; reason says why.
    Failed = 2,
    // stop() said so.
    Stopped = 3,
};
inline constexpr int LastDecodeOutcome = int(DecodeOutcome::Stopped);

struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::NotTaken;
    std::string reason;
};

} // namespace converter
