// Stand-ins for the pictures module, to try the converter's side of its
// interface: built once serving only a later version (WRONG_VERSION), and
// once serving this version but answering what no entry point may answer.
// The entry points of the first end the process if they are ever called.
#include "module/PicturesAbi.h"

#include <cstdlib>

namespace {

int StandInPictures(const char*, const char*, const QuorvanePicturesCallbacks*, char*, size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    return 7;
}

int StandInGifFrames(const char*, const char*, const char*, int, const QuorvanePicturesCallbacks*, char*,
                     size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    return -1;
}

int StandInProbe(const char*, int, double* seconds, char*, size_t, char*, size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    *seconds = -5;
    return 2;
}

int StandInPacketTimes(const char*, void (*take)(double, void*), void* context, char*, size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    take(-1, context);
    return 3;
}

int StandInPictureAt(const char*, double, const char*, int, int, const QuorvanePicturesCallbacks*, char*,
                     size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    return 4;
}

int StandInHeifPicture(const QuorvaneHeifPicture*, const char*, int, int, int*,
                       const QuorvanePicturesCallbacks*, char*, size_t) {
#ifdef WRONG_VERSION
    std::abort();
#endif
    return 9;
}

constexpr QuorvanePicturesApiV5 Table = {StandInPictures,    StandInGifFrames, StandInProbe,
                                         StandInPacketTimes, StandInPictureAt, StandInHeifPicture};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* QuorvanePicturesApi(uint32_t version) {
#ifdef WRONG_VERSION
    return version == converter::PicturesApiVersion + 1 ? &Table : nullptr;
#else
    return version == converter::PicturesApiVersion ? &Table : nullptr;
#endif
}
