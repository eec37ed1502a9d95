// Live Photo metadata: the content identifier shared by a clip and its still,
// and the clip's timed still-image marker.
#pragma once

#include "ConverterArgs.h"
#include "IsoBmff.h"

#include <optional>
#include <string>

namespace converter {

inline const std::string ContentIdKey = "com.apple.quicktime.content.identifier";
inline const std::string StillTimeKey = "com.apple.quicktime.still-image-time";

// A new random identifier, upper-case UUID text.
std::string NewContentIdentifier();

// Gives a movie the identifier (a moov-level meta box) and a metadata track
// marking the still at stillSeconds (the clip's middle when not given).
// Throws FormatError and leaves the file untouched when it cannot.
void TagMovie(const std::string& file, const std::string& contentId,
              std::optional<double> stillSeconds = std::nullopt);
void TagStill(const std::string& file, const std::string& contentId);

struct LivePhotoInfo {
    std::string contentId;
    std::optional<double> stillSeconds;
};
LivePhotoInfo ReadMovieInfo(const std::string& file);
std::string ReadStillIdentifier(const std::string& file);

// Tags the plan's clips, and each still beside a tagged clip of the same name;
// 0 when all went well.
int TagLivePhotoPair(const Plan& plan);

// Prints both identifiers, whether they match and the still-image time;
// 0 only for a valid pair.
int CheckLivePhoto(const std::string& jpeg, const std::string& mov);

} // namespace converter
