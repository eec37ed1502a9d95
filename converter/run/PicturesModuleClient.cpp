#include "PicturesModuleClient.h"

#include "Spawn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// The module's entry points, loaded the first time; nullptr when it cannot be
// loaded or does not serve this version.
const QuorvanePicturesApiV2* Api() {
    static const QuorvanePicturesApiV2* const api = []() -> const QuorvanePicturesApiV2* {
        std::error_code ec;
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
            entry ? static_cast<const QuorvanePicturesApiV2*>(entry(PicturesApiVersion)) : nullptr;
        if (!table || !table->picturesEachSecond || !table->gifFrames || !table->probeInput ||
            !table->videoPacketTimes)
            return nullptr;
        return table;
    }();
    return api;
}

int StopAsked(void*) noexcept {
    return StopSignal() != 0 ? 1 : 0;
}

} // namespace

DecodeResult OutcomeFromModule(int outcome, const char* reason, size_t reasonSize) {
    const std::string text(reason, ::strnlen(reason, reasonSize));
    if (outcome < 0 || outcome > LastDecodeOutcome)
        return {DecodeOutcome::Failed,
                "the pictures module gave an unknown answer (" + std::to_string(outcome) + ")"};
    return {DecodeOutcome(outcome), text};
}

namespace {

// Runs one of the module's decoding entry points, call(api, callbacks,
// reason, size), with progress going to the file through takeProgress.
template <typename Call>
DecodeResult Decode(ProgressFile& progress, void (*takeProgress)(double, void*), const Call& call) {
    const QuorvanePicturesApiV2* api = Api();
    if (!api)
        return {};
    char reason[512] = {};
    const QuorvanePicturesCallbacks callbacks = {takeProgress, StopAsked, &progress};
    return OutcomeFromModule(call(*api, &callbacks, reason, sizeof reason), reason, sizeof reason);
}

} // namespace

DecodeResult PicturesEachSecondByModule(const std::string& input, const std::string& pattern,
                                        ProgressFile& progress) {
    return Decode(
        progress,
        [](double share, void* context) noexcept {
            static_cast<ProgressFile*>(context)->takeInputShare(share);
        },
        [&](const QuorvanePicturesApiV2& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t size) {
            return api.picturesEachSecond(input.c_str(), pattern.c_str(), callbacks, reason, size);
        });
}

DecodeResult GifFramesByModule(const std::string& input, const std::string& size, const std::string& rate,
                               int fd, ProgressFile& progress) {
    return Decode(
        progress,
        [](double seconds, void* context) noexcept {
            static_cast<ProgressFile*>(context)->takeSeconds(seconds);
        },
        [&](const QuorvanePicturesApiV2& api, const QuorvanePicturesCallbacks* callbacks, char* reason,
            size_t reasonSize) {
            return api.gifFrames(input.c_str(), size.c_str(), rate.c_str(), fd, callbacks, reason,
                                 reasonSize);
        });
}

bool ProbeByModule(const std::string& input, bool concatList, double& seconds, std::string& rates) {
    const QuorvanePicturesApiV2* api = Api();
    if (!api)
        return false;
    double length = 0;
    char text[64] = {};
    const int known = api->probeInput(input.c_str(), concatList ? 1 : 0, &length, text, sizeof text);
    // What the module cannot tell (an input it cannot read, or one of
    // several video tracks), ffprobe is asked.
    if (known != 1)
        return false;
    seconds = std::isfinite(length) ? std::max(0.0, length) : 0;
    rates = std::string(text, ::strnlen(text, sizeof text));
    return true;
}

bool VideoPacketTimesByModule(const std::string& input, std::vector<double>& times) {
    const QuorvanePicturesApiV2* api = Api();
    if (!api)
        return false;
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
            t->fine = false;
        }
    };
    if (api->videoPacketTimes(input.c_str(), take, &taken) != 1 || !taken.fine)
        return false;
    times = std::move(taken.times);
    return true;
}

} // namespace converter
