#include "MakeMotionPhoto.h"

#include "HeifStill.h"

#include "contract/ProgressContract.h"
#include "movies/Capture.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "photos/Heif.h"
#include "photos/JpegExif.h"
#include "plan/Colour.h"
#include "run/Ffmpeg.h"
#include "run/Progress.h"
#include "run/Refusals.h"
#include "run/Spawn.h"
#include "run/Staging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace converter {

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "Report.exe: %s\n", why.c_str());
    return 1;
}

// What ffprobe says of the first stream of a kind: "codec,pixel format".
std::string StreamOf(const std::string& ffmpeg, const Plan& movie, const std::string& streams) {
    const std::string text = Ffprobe(ffmpeg, movie, "stream=codec_name,pix_fmt", streams);
    return text.substr(0, text.find_first_of("\r\n"));
}

// ffmpeg's arguments for the MP4 of the movie: its moving video and its
// first sound, copied when they are what every Android phone plays (8-bit
// H.264 and AAC), else made so; no metadata of the file's own.
std::vector<std::string> Mp4Arguments(const std::string& ffmpeg, const Plan& plan,
                                      const InputSummary& summary, const std::string& target) {
    const InputFile& movie = plan.inputs.front();
    const std::string video = StreamOf(ffmpeg, plan, summary.videoStreams());
    const std::string audio = StreamOf(ffmpeg, plan, "a:0");
    std::vector<std::string> args = FfmpegPreamble;
    const std::vector<std::string> rules = ReadRules(movie);
    args.insert(args.end(), rules.begin(), rules.end());
    args.insert(args.end(),
                {"-i", movie.opens(), "-map",
                 summary.videoStream >= 0 ? "0:" + std::to_string(summary.videoStream) : std::string("0:v:0"),
                 "-map", "0:a:0?", "-map_metadata", "-1", "-map_chapters", "-1"});
    const bool plain = (video == "h264,yuv420p" || video == "h264,yuvj420p") &&
                       !NeedsGamutOrToneMapping(summary.colour) && !IsHighDynamicRange(summary.colour);
    if (plain) {
        args.insert(args.end(), {"-c:v", "copy"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18"});
        // HDR and wide colours made standard, as the phone's gallery shows them.
        if (const std::string colour = SrgbFilter(summary.colour, "yuv420p"); !colour.empty())
            args.insert(args.end(), {"-vf", colour, "-color_primaries", "bt709", "-color_trc", "bt709",
                                     "-colorspace", "bt709", "-color_range", "tv"});
        else
            args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    }
    // Each frame at its own time, as the phone filmed it: no frame repeated
    // to even out a variable rate.
    args.insert(args.end(), {"-fps_mode", "passthrough"});
    if (audio.rfind("aac,", 0) == 0 || audio == "aac")
        args.insert(args.end(), {"-c:a", "copy"});
    else
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    // Nothing of the tools that wrote it: their names and versions, and the
    // encoder's options in the stream.
    args.insert(args.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-metadata:s:v:0",
                             "encoder=H.264", "-bsf:v", "filter_units=remove_types=6"});
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", target});
    return args;
}

} // namespace

int MakeMotionPhoto(const std::string& still, const std::string& movie, const std::string& out) {
    // Nothing is written before the inputs are known to be what they must be.
    Plan check;
    for (const std::string& input : {still, movie})
        check.inputs.emplace_back().path = input;
    check.outputs.push_back({out, out, {}, {}, {}});
    if (const std::string why = Refusal(check); !why.empty())
        return Fail(why);
    // A JPEG still keeps its pixels as they are; a HEIC one (an iPhone's
    // since iOS 11) is decoded, once the outputs are staged.
    Bytes jpeg;
    std::optional<HeifPicture> heif;
    try {
        const FileBytes file(still);
        if (IsHeif(file.read(0, size_t(std::min<uint64_t>(file.size(), 64))))) {
            heif = ReadHeifPicture(file);
        } else {
            jpeg = ReadBytes(still);
            JpegPictureSize(jpeg);
        }
    } catch (const FormatError& e) {
        return Fail(still + " is not a JPEG or HEIC still: " + e.what());
    }
    // The key photo's moment: where the pair's marker is.
    int64_t presentationUs = -1;
    try {
        if (const std::optional<double> at = ReadMovieInfo(movie).stillSeconds; at && *at >= 0)
            presentationUs = std::llround(*at * 1e6);
    } catch (const FormatError&) {
        // A movie that is no Live Photo's has no marker: its moment is not known.
    }
    const std::string ffmpeg = FfmpegOrSay();
    if (ffmpeg.empty())
        return 127;

    // The movie is made into the staged file, and the Motion Photo written
    // over it there, taking its name only when whole.
    Plan plan = check;
    std::vector<Staged> staged;
    if (!StageOutputs(plan, staged))
        return 1;
    const std::string target = plan.outputs.front().target;
    const auto abandon = [&](int code) { return AbandonStaged(staged, code); };
    try {
        if (heif)
            jpeg = HeifStillAsJpeg(*heif, target);
        // A Motion Photo is no Live Photo's still: galleries that link a
        // still to its movie by Apple's identifier would link it to the pair.
        jpeg = WithoutContentIdentifier(jpeg);
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot make a JPEG of the still %s: %s\n", still.c_str(), e.what());
        return abandon(1);
    }
    Plan movieOnly;
    movieOnly.inputs.emplace_back().path = movie;
    const char* progressPath = std::getenv(quorvane::ProgressFileVariable);
    const InputSummary summary = SummariseInput(ffmpeg, movieOnly);
    ProgressFile progress(progressPath ? progressPath : "", summary.seconds);
    int noFrames = -1;
    const int code = RunFfmpegWithProgress(ffmpeg, Mp4Arguments(ffmpeg, movieOnly, summary, target), {},
                                           progress, movie, noFrames);
    if (code != 0 || StopSignal() != 0) {
        if (StopSignal() == 0)
            std::fprintf(stderr, "Report.exe: ffmpeg could not make the movie of %s an MP4\n", movie.c_str());
        return abandon(code != 0 ? code : 1);
    }
    try {
        TagSharedMovie(target, ReadCapture(movie));
        const Bytes mp4 = ReadBytes(target);
        Bytes photo = WithMotionPhotoXmp(jpeg, mp4.size(), presentationUs);
        photo.insert(photo.end(), mp4.begin(), mp4.end());
        ReplaceFile(target, photo);
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot write the Motion Photo %s: %s\n", out.c_str(), e.what());
        return abandon(1);
    }
    return CommitWhole(staged, progress);
}

} // namespace converter
