// Live Photo metadata: the content identifier shared by a clip and its still,
// and the clip's timed still-image marker.
#pragma once

#include "Capture.h"
#include "ClipRecord.h"
#include "plan/Plan.h"

#include <map>
#include <optional>
#include <string>

namespace converter {

inline const std::string ContentIdKey = "com.apple.quicktime.content.identifier";
inline const std::string StillTimeKey = "com.apple.quicktime.still-image-time";

// A new random identifier, upper-case UUID text.
std::string NewContentIdentifier();

// Gives a movie the identifier (a moov-level meta box, with when, where and
// with what it was taken) and a metadata track marking the still at
// stillSeconds (the clip's middle when not given). Throws FormatError and
// leaves the file untouched when it cannot.
void TagMovie(const std::string& file, const std::string& contentId,
              std::optional<double> stillSeconds = std::nullopt, const Capture& capture = {});
// Moves a tagged movie's marker to the given moment, kept inside the clip;
// false when the movie has no marker.
bool MoveStillMarker(const std::string& file, double seconds);
void TagStill(const std::string& file, const std::string& contentId, const Capture& capture = {});

struct LivePhotoInfo {
    std::string contentId;
    std::optional<double> stillSeconds;
    int stillValue = 0;                      // the marker sample's value: -1 from Apple and from us
    std::map<std::string, std::string> keys; // every mdta key of the movie's meta
};
LivePhotoInfo ReadMovieInfo(const std::string& file);
// The identifier in a still, a JPEG or a HEIC picture, or "" when it has none.
std::string ReadStillIdentifier(const std::string& file);

// Before ffmpeg runs: a still asked of a Live Photo clip beside it, or of
// the source of one of our clips (one with a record in the folder of
// records), is the clip's frame on the screen at that moment (from a clip
// that starts later than it was asked to, that much earlier), but never its
// first: the key photo is a frame of its movie. It is taken from the clip's
// source, when that is there as it was when the clip was cut, so that it is
// not compressed twice; else from the clip. Returns why a still's moment
// cannot be its clip's (it lies before its start or past its end), or "".
std::string AlignStillsWithClips(Plan& plan, const std::string& records);

// Tags the plan's clips, keeping each one's record in the folder of records,
// and each still beside a tagged clip of the same name that is a moment of
// that clip or of its source, moving the clip's marker to the still's
// moment; 0 when all went well.
int TagLivePhotoPair(const Plan& plan, const std::string& records);

// Gives the outputs that displayP3 names, stills of Display P3, its colour
// profile; 0 when all went well.
int GiveStillsTheirProfiles(const Plan& plan, const std::vector<size_t>& displayP3);

// Gives a joined movie the date, place and camera of its first input; 0
// when all went well.
int TagJoinedMovies(const Plan& plan);

// Gives a movie made to be shared (a Motion Photo's) the moment, place and
// camera of the capture, as Android's galleries and Apple's read them, and
// nothing else of the program that wrote it. Throws FormatError and leaves
// the file as it was when it cannot.
void TagSharedMovie(const std::string& file, const Capture& capture);

// Prints both identifiers, whether they match and the still-image time;
// 0 only for a valid pair.
int CheckLivePhoto(const std::string& jpeg, const std::string& mov);

} // namespace converter
