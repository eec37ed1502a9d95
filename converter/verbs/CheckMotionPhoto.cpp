/*
 * Reports on the movie embedded in a Motion Photo, can copy that movie out to a file, and reports
 * the key photo of a Live Photo movie. Both Motion Photo entry points go through
 * ReportMotionPhoto, which answers two questions apart: the returned optional says whether a movie
 * was located, the sound flag whether it also reads well and no problem was noted. The check needs
 * both answers, the extraction only the first.
 */
#include "CheckMotionPhoto.h"

#include "contract/MotionPhotoContract.h"
#include "movies/IsoBmff.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace converter {

namespace {

// The movie's length by its header, and its video frames.
void SayLength(const Movie& movie, std::FILE* out, double& seconds, size_t& frames) {
    const Box* mvhd = movie.moov.find("mvhd");
    if (!mvhd)
        throw FormatError("the movie has no header");
    const MovieHeader header = ReadMovieHeader(*mvhd);
    // A timescale of 0 gives a length of 0 instead of a division by zero; a duration of 4500 at
    // timescale 1500 gives 3.000 s. The caller's seconds is set before the frames are counted, so
    // it keeps this value if the counting throws.
    seconds = header.timescale ? double(header.duration) / header.timescale : 0;
    frames = VideoFrameTimes(movie).size();
    std::fprintf(out, "%-18s %.3f s, %zu frames\n", quorvane::MovieLengthCaption, seconds, frames);
}

// Says what a Motion Photo holds, on out, and gives it, with whether its
// movie is whole and its directory tells no lie. Nothing for a file whose
// movie cannot be found.
std::optional<MotionPhoto> ReportMotionPhoto(const std::string& file, std::FILE* out, bool& sound) {
    sound = false;
    std::optional<MotionPhoto> photo;
    try {
        FileBytes bytes(file);
        photo = FindMotionPhoto(bytes);
    } catch (const FormatError& e) {
        std::fprintf(out, "%s: %s\n", file.c_str(), e.what());
        return std::nullopt;
    }
    if (!photo) {
        std::fprintf(out, "%s: %s no movie in it, and its XMP does not say it holds one\n", file.c_str(),
                     quorvane::NotAMotionPhotoText);
        return std::nullopt;
    }
    std::fprintf(out, "Motion Photo:      %s, its movie found by %s\n", photo->container.c_str(),
                 photo->foundBy.c_str());
    std::fprintf(out, "Movie:             bytes %llu to %llu (%llu bytes)\n",
                 static_cast<unsigned long long>(photo->movie.begin),
                 static_cast<unsigned long long>(photo->movie.end),
                 static_cast<unsigned long long>(photo->movie.size()));
    // A movie that cannot be read does not end the report: whole stays false, the key photo and
    // the problems are still printed, and the photo is still returned, so its bytes can be
    // extracted.
    bool whole = false;
    double seconds = 0;
    try {
        size_t frames = 0;
        SayLength(ReadMovie(file, photo->movie.begin, photo->movie.end), out, seconds, frames);
        whole = frames > 0;
    } catch (const FormatError& e) {
        std::fprintf(out, "Movie:             cannot be read: %s\n", e.what());
    }
    // The moment is held in microseconds, so 1500000 prints as 1.500000 s. Without one, half the
    // header's length stands in, which is 0 when that length could not be read.
    if (photo->presentationUs)
        std::fprintf(out, "%-18s %.6f s\n", quorvane::KeyPhotoCaption, double(*photo->presentationUs) / 1e6);
    else
        std::fprintf(out, "%-18s (not given: the movie's middle, %.6f s)\n", quorvane::KeyPhotoCaption,
                     seconds / 2);
    for (const std::string& problem : photo->problems)
        std::fprintf(out, "Problem:           %s\n", problem.c_str());
    sound = whole && photo->problems.empty();
    return photo;
}

} // namespace

int CheckMotionPhoto(const std::string& file) {
    bool sound = false;
    // The report must run before sound is read; && guarantees that order.
    return ReportMotionPhoto(file, stdout, sound) && sound ? 0 : 1;
}

int WriteMotionPhotoMovie(const std::string& file, const std::string& out) {
    bool sound = false;
    const std::optional<MotionPhoto> photo = ReportMotionPhoto(file, stderr, sound);
    std::fflush(stderr);
    if (!photo)
        return 1;
    // With no output path the report alone was wanted, and finding the movie is enough for 0,
    // whatever sound says.
    if (out.empty())
        return 0;
    try {
        const FileBytes bytes(file);
        WriteFileAnew(out, bytes.read(photo->movie.begin, size_t(photo->movie.size())), 0600);
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot write the movie of %s: %s\n", file.c_str(), e.what());
        return 1;
    }
    return 0;
}

int SayLivePhotoKeyPhoto(const std::string& movie) {
    try {
        const LivePhotoInfo info = ReadMovieInfo(movie);
        // Checked first because the optional is dereferenced below.
        if (!info.stillSeconds) {
            std::fprintf(stderr, "%s: no Live Photo movie: it marks no still\n", movie.c_str());
            return 1;
        }
        double seconds = 0;
        size_t frames = 0;
        SayLength(ReadMovie(movie), stderr, seconds, frames);
        std::fprintf(stderr, "%-18s %.6f s\n", quorvane::KeyPhotoCaption, *info.stillSeconds);
    } catch (const FormatError& e) {
        std::fprintf(stderr, "%s: no Live Photo movie: %s\n", movie.c_str(), e.what());
        return 1;
    }
    return 0;
}

} // namespace converter
