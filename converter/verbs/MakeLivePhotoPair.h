// "--live-photo-pair PHOTO CLIP STILL": an Android Motion Photo made a Live
// Photo pair, as an iPhone keeps one: the photo itself as the still, the
// movie's own frames as the clip, both with one new identifier, the clip's
// still-image time at the photo's moment.
#pragma once

#include <string>

namespace converter {

// Writes CLIP and STILL whole or not at all (earlier files of those names
// stay as they were when anything fails or the job is stopped); 0 when
// they were made, else an exit code with the reason on standard error.
int MakeLivePhotoPair(const std::string& photo, const std::string& clip, const std::string& still);

} // namespace converter
