// "--motion-photo STILL MOVIE OUT": a Live Photo pair made one Motion Photo,
// as Android phones keep them: the still with the XMP of Android's format,
// then the movie as an H.264 MP4, dated and placed as the pair.
#pragma once

#include <string>

namespace converter {

// Writes OUT whole or not at all (an earlier file of that name stays as it
// was when anything fails or the job is stopped); 0 when it was made, else
// an exit code with the reason on standard error.
int MakeMotionPhoto(const std::string& still, const std::string& movie, const std::string& out);

} // namespace converter
