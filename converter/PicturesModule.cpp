#include "PicturesModule.h"
#include "GifFrames.h"
#include "MediaProbe.h"
#include "Screenshots.h"

#include <cstring>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) int
QuorvanePicturesEachSecond(const char* input, const char* pattern, void (*progress)(double, void*),
                           int (*stop)(void*), void* context, char* reason, size_t reasonSize) {
    static_assert(std::is_same_v<decltype(&QuorvanePicturesEachSecond), QuorvanePicturesEachSecondFunction>);
    const converter::DecodeResult result = converter::PicturesEachSecond(
        input, pattern, [&](double share) { progress(share, context); }, [&] { return stop(context) != 0; });
    if (reason && reasonSize > 0) {
        std::strncpy(reason, result.reason.c_str(), reasonSize - 1);
        reason[reasonSize - 1] = '\0';
    }
    return int(result.outcome);
}

extern "C" __attribute__((visibility("default"))) int
QuorvaneProbeInput(const char* input, int concatList, double* seconds, char* rates, size_t ratesSize) {
    static_assert(std::is_same_v<decltype(&QuorvaneProbeInput), QuorvaneProbeInputFunction>);
    const converter::InputFacts facts = converter::ProbeInput(input, concatList != 0);
    *seconds = facts.seconds;
    if (rates && ratesSize > 0) {
        std::strncpy(rates, facts.rates.c_str(), ratesSize - 1);
        rates[ratesSize - 1] = '\0';
    }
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
    if (reason && reasonSize > 0) {
        std::strncpy(reason, result.reason.c_str(), reasonSize - 1);
        reason[reasonSize - 1] = '\0';
    }
    return int(result.outcome);
}
