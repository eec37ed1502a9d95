// The module's one exported function and the entry points it hands out.
// Each entry point turns any exception into a failure: none may reach
// Report.exe, where it would end the converter and leave its files behind.
#include "GifFrames.h"
#include "HeifPictures.h"
#include "MediaProbe.h"
#include "OnePicture.h"
#include "PicturesAbi.h"
#include "Screenshots.h"

#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

namespace {

using converter::DecodeOutcome;
using converter::DecodeResult;

// Copies a text into the caller's buffer of size bytes, cut to fit.
void CopyText(const std::string& text, char* buffer, size_t size) {
    // A caller that wants no text may pass null or a size of 0; the size must be ruled out here
    // because size - 1 would wrap around.
    if (!buffer || size == 0)
        return;
    // strncpy writes no terminator when it cuts, so the last byte is set by hand: "abcdef" into 4
    // bytes gives "abc". The cut counts bytes and may fall inside a UTF-8 character.
    std::strncpy(buffer, text.c_str(), size - 1);
    buffer[size - 1] = '\0';
}

// Runs a decoding entry point, turning an exception into Failed.
template <typename Work> int CatchingAll(char* reason, size_t reasonSize, Work work) noexcept {
    DecodeResult result;
    try {
        result = work();
    } catch (const std::exception& e) {
        result = {DecodeOutcome::Failed, std::string("the pictures module failed: ") + e.what()};
    } catch (...) {
        result = {DecodeOutcome::Failed, "the pictures module failed"};
    }
    try {
        CopyText(result.reason, reason, reasonSize);
    } catch (...) {
    }
    // The outcome travels as a plain int and the reason apart from it, in the caller's buffer, so
    // no C++ type crosses the module's border.
    return int(result.outcome);
}

// The callbacks are plain function pointers with a context, wrapped here in lambdas for the
// decoder. They are called without a null check, so both progress and stop must be set. A non-zero
// answer from stop asks for a stop.
int PicturesEachSecondEntry(const char* input, const char* pattern,
                            const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize) {
    return CatchingAll(reason, reasonSize, [&] {
        return converter::PicturesEachSecond(
            input, pattern, [&](double share) { callbacks->progress(share, callbacks->context); },
            [&] { return callbacks->stop(callbacks->context) != 0; });
    });
}

int PictureAtEntry(const char* input, double seconds, const char* jpeg, int quality, int flags,
                   const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize) {
    return CatchingAll(reason, reasonSize, [&] {
        converter::JpegOptions options;
        options.quality = quality;
        // flags is a set of bits, each turned into its own option; bits not tested here have no
        // effect.
        options.evenSides = flags & PictureEvenSides;
        options.keepWideColours = flags & PictureKeepsDisplayP3;
        return converter::PictureAt(input, seconds, jpeg, options,
                                    [&] { return callbacks->stop(callbacks->context) != 0; });
    });
}

int HeifPictureEntry(const QuorvaneHeifPicture* picture, const char* jpeg, int quality, int flags,
                     int* coloursKept, const QuorvanePicturesCallbacks* callbacks, char* reason,
                     size_t reasonSize) {
    return CatchingAll(reason, reasonSize, [&] {
        converter::JpegOptions options;
        options.quality = quality;
        options.evenSides = flags & PictureEvenSides;
        options.keepWideColours = flags & PictureKeepsDisplayP3;
        // The caller's coloursKept is written only once the decoder has returned. After an
        // exception it still holds what the caller put there.
        bool kept = false;
        const DecodeResult result = converter::HeifPictureToJpeg(
            *picture, jpeg, options, kept, [&] { return callbacks->stop(callbacks->context) != 0; });
        *coloursKept = kept ? 1 : 0;
        return result;
    });
}

// progress is given seconds here, where PicturesEachSecondEntry gives it a share; the caller has
// to know which call it made.
int GifFramesEntry(const char* input, const char* size, const char* rate, int fd,
                   const QuorvanePicturesCallbacks* callbacks, char* reason, size_t reasonSize) {
    return CatchingAll(reason, reasonSize, [&] {
        return converter::GifFramesToPipe(
            input, size, rate, fd, [&](double seconds) { callbacks->progress(seconds, callbacks->context); },
            [&] { return callbacks->stop(callbacks->context) != 0; });
    });
}

// Runs an entry point that answers yes or no, turning an exception into a no.
template <typename Work> int CatchingAllAnswer(char* reason, size_t reasonSize, Work work) noexcept {
    std::string why;
    int answer = 0;
    try {
        // Set only when the work returns, so an exception leaves the answer at 0 and replaces any
        // reason written so far.
        answer = work(why) ? 1 : 0;
    } catch (const std::exception& e) {
        why = std::string("the pictures module failed: ") + e.what();
    } catch (...) {
        why = "the pictures module failed";
    }
    try {
        CopyText(why, reason, reasonSize);
    } catch (...) {
    }
    return answer;
}

int ProbeInputEntry(const char* input, int concatList, double* seconds, char* rates, size_t ratesSize,
                    char* reason, size_t reasonSize) noexcept {
    return CatchingAllAnswer(reason, reasonSize, [&](std::string& why) {
        // The facts are handed over whether or not they are known; the caller must look at the
        // answer before it uses them.
        const converter::InputFacts facts = converter::ProbeInput(input, concatList != 0);
        *seconds = facts.seconds;
        // Two facts share one buffer, split by a semicolon. If it is too small, the colour at the
        // end is the first to be cut.
        CopyText(facts.rates + ";" + facts.colour, rates, ratesSize);
        why = facts.reason;
        return facts.known;
    });
}

// The C function and its context are wrapped in a lambda that turns each time into a plain call
// across the border.
int VideoPacketTimesEntry(const char* input, void (*take)(double, void*), void* context, char* reason,
                          size_t reasonSize) noexcept {
    return CatchingAllAnswer(reason, reasonSize, [&](std::string& why) {
        return converter::VideoPacketTimes(
            input, [&](double seconds) { take(seconds, context); }, why);
    });
}

// Filled by position, so the order must follow the fields of QuorvanePicturesApiV5. It has static
// storage, so the pointer given out is good for as long as the module stays loaded, and the caller
// must not free it.
constexpr QuorvanePicturesApiV5 Api = {PicturesEachSecondEntry, GifFramesEntry, ProbeInputEntry,
                                       VideoPacketTimesEntry,   PictureAtEntry, HeifPictureEntry};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by its plain name at run time. The
// version must match exactly: any other gets null, never a table whose layout the caller would
// misread.
extern "C" __attribute__((visibility("default"))) const void* QuorvanePicturesApi(uint32_t version) {
    // Stops the build if this signature drifts from the type callers cast the looked-up symbol to;
    // a lookup by name could not notice that.
    static_assert(std::is_same_v<decltype(&QuorvanePicturesApi), QuorvanePicturesApiFunction>);
    return version == converter::PicturesApiVersion ? &Api : nullptr;
}
