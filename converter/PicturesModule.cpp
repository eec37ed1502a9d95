/*
 * Puts a plain C interface over the converter's decoding and probing functions, so that they can
 * be found by name in a loaded module. Each entry point wraps the caller's function pointers and
 * context in lambdas, runs one C++ function to its end, and flattens the result into an int and
 * the caller's buffers. The context pointer is handed back untouched.
 */
#include "PicturesModule.h"
#include "GifFrames.h"
#include "MediaProbe.h"
#include "Screenshots.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace {

// Copies a text into the caller's buffer of size bytes, cut to fit.
void CopyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    std::strncpy(buffer, text.c_str(), size - 1);
    // strncpy adds no terminator when it has to cut: with size 4, "abcdef" fills three bytes and
    // this line ends it as "abc".
    buffer[size - 1] = '\0';
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
QuorvanePicturesEachSecond(const char* input, const char* pattern, void (*progress)(double, void*),
                           int (*stop)(void*), void* context, char* reason, size_t reasonSize) {
    // A lookup by name cannot check types, so a signature that drifts from the header's has to
    // stop the build here.
    static_assert(std::is_same_v<decltype(&QuorvanePicturesEachSecond), QuorvanePicturesEachSecondFunction>);
    const converter::DecodeResult result = converter::PicturesEachSecond(
        input, pattern, [&](double share) { progress(share, context); }, [&] { return stop(context) != 0; });
    CopyText(result.reason, reason, reasonSize);
    // The number is the enumerator's position (Made 0, NotTaken 1, Failed 2, Stopped 3), so
    // reordering DecodeOutcome changes what callers read.
    return int(result.outcome);
}

extern "C" __attribute__((visibility("default"))) int
QuorvaneProbeInput(const char* input, int concatList, double* seconds, char* rates, size_t ratesSize) {
    static_assert(std::is_same_v<decltype(&QuorvaneProbeInput), QuorvaneProbeInputFunction>);
    const converter::InputFacts facts = converter::ProbeInput(input, concatList != 0);
    *seconds = facts.seconds;
    CopyText(facts.rates, rates, ratesSize);
    return facts.known ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int QuorvaneGifFrames(const char* input, const char* size,
                                                                        const char* rate, int fd,
                                                                        void (*progress)(double, void*),
                                                                        int (*stop)(void*), void* context,
                                                                        char* reason, size_t reasonSize) {
    static_assert(std::is_same_v<decltype(&QuorvaneGifFrames), QuorvaneGifFramesFunction>);
    const converter::DecodeResult result = converter::GifFramesToPipe(
        input, size, rate, fd, [&](double seconds) { progress(seconds, context); },
        [&] { return stop(context) != 0; });
    CopyText(result.reason, reason, reasonSize);
    return int(result.outcome);
}
