// The entry points of libquorvane_pictures.so, the module beside Report.exe
// that makes one picture a second and a GIF's frames with ffmpeg's libraries
// and tells what ffprobe would of an input. It is a module so that the converter loads
// those libraries, and the many under them, only when it needs them:
// loading them takes about 60 ms.
#pragma once

#include <cstddef>

extern "C" {

// PicturesEachSecond (Screenshots.h) over a plain C interface: returns the
// outcome's number (DecodeOutcome), and on Failed writes the reason, cut
// to reasonSize bytes, into reason.
using QuorvanePicturesEachSecondFunction = int (*)(const char* input, const char* pattern,
                                                   void (*progress)(double share, void* context),
                                                   int (*stop)(void* context), void* context, char* reason,
                                                   size_t reasonSize);

// ProbeInput (MediaProbe.h): returns 1 when the input could be read, with
// its length in seconds (0: unknown) and "base,average" rates of its first
// video ("" without one, cut to ratesSize bytes).
// GifFramesToPipe (GifFrames.h), the same way.
using QuorvaneGifFramesFunction = int (*)(const char* input, const char* size, const char* rate, int fd,
                                          void (*progress)(double seconds, void* context),
                                          int (*stop)(void* context), void* context, char* reason,
                                          size_t reasonSize);

using QuorvaneProbeInputFunction = int (*)(const char* input, int concatList, double* seconds, char* rates,
                                           size_t ratesSize);
}

// The module's file name and the names of its entry points.
inline constexpr const char* PicturesModuleName = "libquorvane_pictures.so";
inline constexpr const char* PicturesEntryName = "QuorvanePicturesEachSecond";
inline constexpr const char* ProbeEntryName = "QuorvaneProbeInput";
inline constexpr const char* GifFramesEntryName = "QuorvaneGifFrames";
