/*
 * Loads the pictures module as a shared library and turns its C calls into DecodeResult values,
 * strings and vectors. Api loads it once and hands out its function table. The decoding calls go
 * through Decode, which supplies the callbacks and the reason buffer, has OutcomeFromModule check
 * the answer and logs what was left to ffmpeg. The two probing calls use the table directly and
 * change the caller's variables only on success, so that a caller can go on to ffprobe.
 */
#include "PicturesModuleClient.h"

#include "Spawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// The module's entry points, loaded the first time; nullptr when it cannot be
// loaded or does not serve this version.
const QuorvanePicturesApiV5* Api() {
    // The static is set once, even with several threads calling. A failed load is remembered too
    // and not tried again in this process.
    static const QuorvanePicturesApiV5* const api = []() -> const QuorvanePicturesApiV5* {
        std::error_code ec;
        // The module is looked for beside the running program by its full path, so the library
        // search path plays no part.
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec)
            return nullptr;
        // It stays loaded: its libraries may have threads of their own.
        void* module = ::dlopen((self.parent_path() / PicturesModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return nullptr;
        const auto entry =
            reinterpret_cast<QuorvanePicturesApiFunction>(::dlsym(module, PicturesApiEntryName));
        const auto* table =
            entry ? static_cast<const QuorvanePicturesApiV5*>(entry(PicturesApiVersion)) : nullptr;
        // Every entry used in this code is checked here, so callers need to test only the table's
        // pointer.
        if (!table || !table->picturesEachSecond || !table->gifFrames || !table->probeInput ||
            !table->videoPacketTimes || !table->pictureAt || !table->heifPicture)
            return nullptr;
        return table;
    }();
    return api;
}

// Handed to the module as a callback: 1 once a stop signal has come, otherwise 0. Like the other
// callbacks it is noexcept, as no exception may pass through the module's C interface.
int StopAsked(void*) noexcept {
    return StopSignal() != 0 ? 1 : 0;
}

std::string TextOf(const char* buffer, size_t size) {
    // The length is capped at the buffer's size, so text that fills it without a closing zero is
    // not read past its end.
    return std::string(buffer, ::strnlen(buffer, size));
}

// Tells the task's log what the module said of an input it did not take, or
// went on past: for whoever wants to know why ffmpeg did the work.
void Note(const std::string& what, const std::string& input, const std::string& reason) {
    // No reason, no line in the log.
    if (!reason.empty())
        std::fprintf(stderr, "Report.exe: the pictures module %s %s: %s\n", what.c_str(), input.c_str(),
                     reason.c_str());
}

} // namespace

// The range is checked before the cast, so that no DecodeOutcome outside the known ones can arise.
// An answer of -1 becomes Failed, with the number in its reason.
DecodeResult OutcomeFromModule(int outcome, const char* reason, size_t reasonSize) {
    const std::string text = TextOf(reason, reasonSize);
    if (outcome < 0 || outcome > LastDecodeOutcome)
        return {DecodeOutcome::Failed,
                "the pictures module gave an unknown answer (" + std::to_string(outcome) + ")"};
    return {DecodeOutcome(outcome), text};
}

namespace {

// Runs one of the module's decoding entry points on an input, call(api,
// callbacks, reason, size), with progress going to the file through
// takeProgress; what it left to ffmpeg, or went on past, is noted.
template <typename Call>
DecodeResult Decode(const std::string& input, ProgressFile& progress, void (*takeProgress)(double, void*),
                    const Call& call) {
    const QuorvanePicturesApiV5* api = Api();
    // Without a module the result is a default one and nothing is noted.
    if (!api)
        return {};
    // Zeroed, so that a module which writes no reason leaves an empty one.
    char reason[512] = {};
    // The progress file travels as the context pointer, which the takeProgress functions cast
    // back; it has to outlive the call.
    const QuorvanePicturesCallbacks callbacks = {takeProgress, StopAsked, &progress};
    // The reason is passed on as a pointer and read inside OutcomeFromModule, by which time the
    // call has filled it.
    DecodeResult result =
        OutcomeFromModule(call(*api, &callbacks, reason, sizeof reason), reason, sizeof reason);
    // Other outcomes are not logged here; their reason goes back to the caller in the result.
    if (result.outcome == DecodeOutcome::NotTaken)
        Note("leaves to ffmpeg", input, result.reason);
    else if (result.outcome == DecodeOutcome::Made)
        Note("went on past a failure in", input, result.reason);
    return result;
}

} // namespace

DecodeResult PicturesEachSecondByModule(const std::string& input, const std::string& pattern,
                                        ProgressFile& progress) {
    // The module reports a share from 0 to 1 here, not seconds, hence takeInputShare.
    return Decode(
        input, progress,
        [](double share, void* context) noexcept {
            static_cast<ProgressFile*>(context)->takeInputShare(share);
        },
        [&](const QuorvanePicturesApiV5& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t size) {
            return api.picturesEachSecond(input.c_str(), pattern.c_str(), callbacks, reason, size);
        });
}

DecodeResult PictureAtByModule(const std::string& input, double seconds, const std::string& jpeg, int quality,
                               int flags, ProgressFile& progress) {
    // A single picture has no progress worth showing, so the reports are dropped; the progress
    // file is passed only because Decode needs one.
    return Decode(
        input, progress, [](double, void*) noexcept {},
        [&](const QuorvanePicturesApiV5& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t size) {
            return api.pictureAt(input.c_str(), seconds, jpeg.c_str(), quality, flags, callbacks, reason,
                                 size);
        });
}

DecodeResult HeifPictureByModule(const QuorvaneHeifPicture& picture, const std::string& jpeg, int quality,
                                 int flags, bool& coloursKept, ProgressFile& progress) {
    // Asked before Decode, whose result without a module carries no reason; here the caller gets
    // one to show.
    if (!Api())
        return {DecodeOutcome::NotTaken,
                "the pictures module, which decodes HEIF pictures, cannot be loaded"};
    int kept = 0;
    // The picture is given as a structure and not as a path, so notes name the JPEG being made
    // instead.
    DecodeResult result = Decode(
        jpeg, progress, [](double, void*) noexcept {},
        [&](const QuorvanePicturesApiV5& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t size) {
            return api.heifPicture(&picture, jpeg.c_str(), quality, flags, &kept, callbacks, reason, size);
        });
    // Set on every outcome once the module is there, and false unless the module answered exactly
    // 1. When no module can be loaded, the early return leaves it as it was.
    coloursKept = kept == 1;
    return result;
}

DecodeResult GifFramesByModule(const std::string& input, const std::string& size, const std::string& rate,
                               int fd, ProgressFile& progress) {
    // The reports here are seconds done, which takeSeconds turns into a share of the total length:
    // 3 of 12 seconds is 25 percent.
    return Decode(
        input, progress,
        [](double seconds, void* context) noexcept {
            static_cast<ProgressFile*>(context)->takeSeconds(seconds);
        },
        [&](const QuorvanePicturesApiV5& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t reasonSize) {
            return api.gifFrames(input.c_str(), size.c_str(), rate.c_str(), fd, callbacks, reason,
                                 reasonSize);
        });
}

bool ProbeByModule(const std::string& input, bool concatList, double& seconds, std::string& rates) {
    const QuorvanePicturesApiV5* api = Api();
    if (!api)
        return false;
    double length = 0;
    char text[256] = {};
    char reason[512] = {};
    const int known =
        api->probeInput(input.c_str(), concatList ? 1 : 0, &length, text, sizeof text, reason, sizeof reason);
    // What the module cannot tell (an input it cannot read, or one of
    // several video tracks), ffprobe is asked.
    if (known != 1) {
        Note("leaves to ffprobe", input, TextOf(reason, sizeof reason));
        return false;
    }
    // An infinite, undefined or negative length becomes 0, which callers read as unknown.
    seconds = std::isfinite(length) ? std::max(0.0, length) : 0;
    rates = TextOf(text, sizeof text);
    return true;
}

bool VideoPacketTimesByModule(const std::string& input, std::vector<double>& times) {
    const QuorvanePicturesApiV5* api = Api();
    if (!api)
        return false;
    // Times gather here first, so the caller's vector stays as it was when the module fails
    // halfway.
    struct Taken {
        std::vector<double> times;
        bool fine = true;
    } taken;
    const auto take = [](double seconds, void* context) noexcept {
        auto* t = static_cast<Taken*>(context);
        try {
            if (std::isfinite(seconds))
                t->times.push_back(seconds);
            else
                t->fine = false;
        } catch (...) {
            // Running out of memory in push_back must not throw into the module; it only marks the
            // list as unusable.
            t->fine = false;
        }
    };
    char reason[512] = {};
    // One time that is not finite spoils the whole list, even if the module reports success,
    // because a gap would go unnoticed.
    if (api->videoPacketTimes(input.c_str(), take, &taken, reason, sizeof reason) != 1 || !taken.fine) {
        Note("leaves the packets' times to ffprobe for", input, TextOf(reason, sizeof reason));
        return false;
    }
    times = std::move(taken.times);
    return true;
}

} // namespace converter
