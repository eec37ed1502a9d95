// Report.exe: the program's converter. It takes an FFmpeg command line and
// makes what the program relies on with today's ffmpeg: it runs ffmpeg as a
// child (run/), makes GIFs with its own encoder (gif/), decodes with ffmpeg's
// libraries through its pictures module where that is faster (module/), and
// writes the Live Photo and Motion Photo data (movies/, photos/) and its own
// commands (verbs/). It stays alive until the work
// ends and returns 0, or an exit code with the reason on standard error.
#include "contract/LibraryContract.h"
#include "contract/MotionPhotoContract.h"
#include "contract/WorkFolder.h"
#include "jobs/Conversion.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "plan/Plan.h"
#include "run/Ffmpeg.h"
#include "run/Refusals.h"
#include "run/Spawn.h"
#include "run/Staging.h"
#include "verbs/CheckMotionPhoto.h"
#include "verbs/Identify.h"
#include "verbs/MakeLivePhotoPair.h"
#include "verbs/MakeMotionPhoto.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace converter;

namespace {

int Convert(int argc, char** argv, std::vector<Staged>& staged);

} // namespace

int main(int argc, char** argv) {
    // Whatever goes wrong, the converter says why and leaves no half-made
    // output under a final name.
    std::vector<Staged> staged;
    try {
        return Convert(argc, argv, staged);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Report.exe: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Report.exe: %s\n", e.what());
    }
    RemoveAll(staged);
    return 1;
}

namespace {

int Convert(int argc, char** argv, std::vector<Staged>& staged) {
    // The converter's own commands: their inputs are media files too.
    const auto verb = [](std::vector<std::string> inputs, const std::function<int()>& run) {
        if (const std::string why = ListRefusal(inputs); !why.empty()) {
            std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
            return 1;
        }
        return run();
    };
    if (argc == 4 && std::string(argv[1]) == "--check-live-photo")
        return verb({argv[2], argv[3]}, [&] { return CheckLivePhoto(argv[2], argv[3]); });
    if (argc == 3 && std::string(argv[1]) == "--check-motion-photo")
        return verb({argv[2]}, [&] { return CheckMotionPhoto(argv[2]); });
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == quorvane::MotionPhotoMovieVerb)
        return verb({argv[2]}, [&] { return WriteMotionPhotoMovie(argv[2], argc == 4 ? argv[3] : ""); });
    if (argc == 3 && std::string(argv[1]) == quorvane::LivePhotoKeyPhotoVerb)
        return verb({argv[2]}, [&] { return SayLivePhotoKeyPhoto(argv[2]); });
    if (argc >= 2 && std::string(argv[1]) == quorvane::IdentifyVerb)
        return Identify(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && std::string(argv[1]) == quorvane::RemoveLeftoversVerb) {
        for (int i = 2; i < argc; ++i)
            RemoveLeftovers(argv[i]);
        return 0;
    }
    CatchStopSignals();
    if (argc == 5 && std::string(argv[1]) == "--motion-photo")
        return verb({argv[2], argv[3]}, [&] { return MakeMotionPhoto(argv[2], argv[3], argv[4]); });
    if (argc == 5 && std::string(argv[1]) == "--live-photo-pair")
        return verb({argv[2]}, [&] { return MakeLivePhotoPair(argv[2], argv[3], argv[4]); });

    // The command line, as what ffmpeg is to do.
    const std::vector<std::string> args(argv + 1, argv + argc);
    Plan plan = PlanConversion(args);

    // Refusals come before anything is written.
    if (const std::string why = Refusal(plan); !why.empty()) {
        std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
        return 1;
    }
    for (const std::string& note : plan.notes)
        std::fprintf(stderr, "Report.exe: %s\n", note.c_str());
    const std::string ffmpeg = FfmpegOrSay();
    if (ffmpeg.empty())
        return 127;

    // Each output is written under a temporary name beside it.
    if (!StageOutputs(plan, staged))
        return 1;
    const char* work = std::getenv(quorvane::WorkFolderVariable);
    const std::string records = ClipRecordFolder(work ? work : "");
    if (const std::string why = AlignStillsWithClips(plan, records); !why.empty()) {
        std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
        RemoveAll(staged);
        return 1;
    }
    // A Motion Photo is read as the movie inside it.
    ListRewrites lists;
    if (const std::string why = OpenMotionPhotos(plan, lists); !why.empty()) {
        std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
        RemoveAll(staged);
        return 1;
    }

    // The outputs are made, checked and tagged, and take their names only
    // when all went well.
    Conversion conversion(plan, ffmpeg);
    int code = conversion.run();
    // A stopped job says so, whatever its ffmpeg said on the way out.
    if (code != 0 && StopSignal() != 0)
        code = 128 + StopSignal();
    if (code == 0 && !AllWritten(staged))
        code = 1;
    if (code == 0)
        code = GiveStillsTheirProfiles(plan, conversion.displayP3());
    if (code == 0)
        code = TagLivePhotoPair(plan, records);
    if (code == 0)
        code = TagJoinedMovies(plan);
    if (code == 0) {
        code = CommitAll(staged);
    } else if (StopSignal() != 0) {
        CommitSeriesSoFar(staged); // the pictures made until the stop, each whole
    } else {
        SayWhenTheDiskIsFull(staged);
        RemoveAll(staged);
    }
    if (code == 0)
        conversion.finish();
    return code;
}

} // namespace
