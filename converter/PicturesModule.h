// The entry point of libquorvane_pictures.so, the module beside Report.exe
// that makes one picture a second with ffmpeg's libraries. It is a module
// so that the converter loads those libraries, and the many under them,
// only for the pictures: loading them takes a fifth of a second.
#pragma once

#include <cstddef>

extern "C" {

// PicturesEachSecond (Screenshots.h) over a plain C interface: returns the
// outcome's number (SecondsOutcome), and on Failed writes the reason, cut
// to reasonSize bytes, into reason.
using QuorvanePicturesEachSecondFunction = int (*)(const char* input, const char* pattern,
                                                   void (*progress)(double share, void* context),
                                                   int (*stop)(void* context), void* context, char* reason,
                                                   size_t reasonSize);
}

// The module's file name and the name of its entry point.
inline constexpr const char* PicturesModuleName = "libquorvane_pictures.so";
inline constexpr const char* PicturesEntryName = "QuorvanePicturesEachSecond";
