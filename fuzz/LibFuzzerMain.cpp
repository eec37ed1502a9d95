// libFuzzer's entry for one target, chosen when building: FUZZ_TARGET is
// FuzzMovie, FuzzJpeg, FuzzIni or FuzzGif. Built by scripts/fuzz.sh.
#include "FuzzTargets.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_TARGET(data, size);
    return 0;
}
