#include "MakeLivePhotoPair.h"

#include "contract/InputFormats.h"
#include "contract/ProgressContract.h"
#include "movies/Capture.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "photos/JpegExif.h"
#include "photos/JpegSegments.h"
#include "photos/Xmp.h"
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

const std::string XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// The photo of a JPEG Motion Photo as a JPEG of its own: its bytes up to its
// end of image, without the XMP that says a movie follows (a still of a
// pair has none after it), its other segments and its picture as they are.
Bytes PrimaryJpeg(const Bytes& file, uint64_t movieBegin) {
    const Bytes head(file.begin(), file.begin() + long(movieBegin));
    const JpegSegments walk = WalkJpegSegments(MemoryBytes(head));
    if (walk.end != JpegSegmentsEnd::Scan || walk.list.empty())
        throw FormatError("its photo is not a whole JPEG");
    // In the coded picture a 0xFF is followed by a stuffed 0 or a restart
    // marker: the first end of image after the scan's header is the picture's.
    const JpegSegment& scan = walk.list.back();
    size_t end = 0;
    for (size_t at = size_t(scan.at + scan.size); at + 1 < head.size(); ++at) {
        if (head[at] == 0xFF && head[at + 1] == 0xD9) {
            end = at + 2;
            break;
        }
    }
    if (end == 0)
        throw FormatError("its photo has no end of image before its movie");
    Bytes jpeg;
    size_t copied = 0;
    for (const JpegSegment& s : walk.list) {
        const bool xmp =
            s.marker == 0xE1 && s.size > 4 + XmpSignature.size() &&
            std::equal(XmpSignature.begin(), XmpSignature.end(), head.begin() + long(s.contents()));
        if (!xmp)
            continue;
        const std::string packet(head.begin() + long(s.contents() + XmpSignature.size()),
                                 head.begin() + long(s.at + s.size));
        PhotoXmp read;
        try {
            read = ReadPhotoXmp(packet);
        } catch (const FormatError&) {
            continue;
        }
        if (!read.hasDirectory && !read.camera.count("MotionPhoto") && !read.camera.count("MicroVideo"))
            continue;
        jpeg.insert(jpeg.end(), head.begin() + long(copied), head.begin() + long(s.at));
        copied = size_t(s.at + s.size);
    }
    jpeg.insert(jpeg.end(), head.begin() + long(copied), head.begin() + long(end));
    return jpeg;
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
    try {
        motion = FindMotionPhoto(photo);
        if (!motion)
            return Fail(photo + " is not a Motion Photo: it holds no movie");
        if (motion->container != "JPEG")
            return Fail(photo + " is a HEIF Motion Photo, whose photo cannot be made a JPEG still yet");
        jpeg = PrimaryJpeg(ReadBytes(photo), motion->movie.begin);
        JpegPictureSize(jpeg);
    } catch (const FormatError& e) {
        return Fail(photo + " cannot be made a Live Photo: " + e.what());
    }
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "Report.exe: ffmpeg was not found beside Report.exe or on PATH; "
                             "install it (Debian: apt-get install ffmpeg)\n");
        return 127;
    }

    Plan plan = check;
    std::vector<Staged> staged;
    if (!StageOutputs(plan, staged))
        return 1;
    const auto abandon = [&](int code) {
        if (StopSignal() != 0)
            code = 128 + StopSignal();
        else
            SayWhenTheDiskIsFull(staged);
        RemoveAll(staged);
        return code;
    };
    // The movie's own frames, times and sound, in QuickTime's file, naming
    // no tool.
    InputFile movie;
    movie.path = photo;
    movie.url = SubfileUrl(photo, motion->movie);
    movie.protocols = quorvane::PhotoMovieProtocols;
    movie.format = "mov";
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
        ReplaceFile(plan.outputs[1].target, WithContentIdentifier(jpeg, id, StillFields(taken)));
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot write the pair of %s: %s\n", photo.c_str(), e.what());
        return abandon(1);
    }
    if (StopSignal() != 0 || !AllWritten(staged))
        return abandon(1);
    const int committed = CommitAll(staged);
    if (committed == 0)
        progress.finish();
    return committed;
}

} // namespace converter
