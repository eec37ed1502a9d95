#include "MakeLivePhotoPair.h"

#include "HeifStill.h"

#include "contract/ProgressContract.h"
#include "movies/Capture.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "photos/JpegExif.h"
#include "run/Ffmpeg.h"
#include "run/Progress.h"
#include "run/Refusals.h"
#include "run/Spawn.h"
#include "run/Staging.h"

#include <cstdio>
#include <cstdlib>

namespace converter {

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
    return 1;
}

} // namespace

int MakeLivePhotoPair(const std::string& photo, const std::string& clip, const std::string& still) {
    // Nothing is written before the photo is known to be what it must be.
    Plan check;
    check.inputs.emplace_back().path = photo;
    check.outputs.push_back({clip, clip, {}, {}, {}});
    check.outputs.push_back({still, still, {}, {}, {}});
    if (const std::string why = Refusal(check); !why.empty())
        return Fail(why);
    std::optional<MotionPhoto> motion;
    Bytes jpeg;
    std::optional<HeifPicture> heif;
    try {
        motion = FindMotionPhoto(photo);
        if (!motion)
            return Fail(photo + " is not a Motion Photo: it holds no movie");
        // A JPEG photo keeps its pixels; a HEIF one is decoded once the
        // outputs are staged.
        if (motion->container == "HEIF") {
            heif = ReadHeifPicture(FileBytes(photo));
        } else {
            jpeg = PrimaryJpeg(ReadBytes(photo), *motion);
            JpegPictureSize(jpeg);
        }
    } catch (const FormatError& e) {
        return Fail(photo + " cannot be made a Live Photo: " + e.what());
    }
    const std::string ffmpeg = FfmpegOrSay();
    if (ffmpeg.empty())
        return 127;

    Plan plan = check;
    std::vector<Staged> staged;
    if (!StageOutputs(plan, staged))
        return 1;
    const auto abandon = [&](int code) { return AbandonStaged(staged, code); };
    if (heif) {
        try {
            jpeg = HeifStillAsJpeg(*heif, plan.outputs[1].target);
        } catch (const FormatError& e) {
            std::fprintf(stderr, "Report.exe: cannot make a JPEG of the photo of %s: %s\n", photo.c_str(),
                         e.what());
            return abandon(1);
        }
    }
    // The movie's own frames, times and sound, in QuickTime's file, naming
    // no tool.
    InputFile movie;
    movie.path = photo;
    ReadAsItsMovie(movie, *motion);
    std::vector<std::string> args = FfmpegPreamble;
    const std::vector<std::string> rules = ReadRules(movie);
    args.insert(args.end(), rules.begin(), rules.end());
    args.insert(args.end(), {"-i", movie.opens(), "-map", "0:v:0", "-map", "0:a:0?", "-map_metadata", "-1",
                             "-map_chapters", "-1", "-c", "copy", "-fflags", "+bitexact", "-f", "mov",
                             plan.outputs[0].target});
    const char* progressPath = std::getenv(quorvane::ProgressFileVariable);
    ProgressFile progress(progressPath ? progressPath : "", 0);
    int noFrames = -1;
    const int code = RunFfmpegWithProgress(ffmpeg, args, {}, progress, "", noFrames);
    if (code != 0 || StopSignal() != 0) {
        if (StopSignal() == 0)
            std::fprintf(stderr, "Report.exe: ffmpeg could not take the movie out of %s\n", photo.c_str());
        return abandon(code != 0 ? code : 1);
    }
    try {
        // Dated and placed as the photo; the still at the photo's moment.
        const Capture capture = ReadCapture(photo);
        std::optional<double> moment;
        if (motion->presentationUs && *motion->presentationUs >= 0)
            moment = double(*motion->presentationUs) / 1e6;
        const std::string id = NewContentIdentifier();
        TagMovie(plan.outputs[0].target, id, moment, capture);
        Capture taken = capture;
        if (taken.when && moment)
            taken.when = Later(*taken.when, *moment);
        // The still is the photo: what its own Exif says stays as it wrote
        // it (its moment, its place to the last digit); the movie's fill in
        // what it does not say.
        const ExifFields movieSays = StillFields(taken);
        ExifFields fields;
        const Bytes own = JpegExifTiff(jpeg);
        if (own.empty() || ReadExifTexts(own).gpsNumbers.empty())
            fields.gps = movieSays.gps;
        ReplaceFile(plan.outputs[1].target, WithContentIdentifier(jpeg, id, fields, movieSays));
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot write the pair of %s: %s\n", photo.c_str(), e.what());
        return abandon(1);
    }
    return CommitWhole(staged, progress);
}

} // namespace converter
