// "--check-motion-photo FILE" and "--motion-photo-movie FILE MOVIE": what a
// Motion Photo holds, for people, and its movie as a file of its own, for
// the program's player; and a Live Photo movie's key photo, for the program.
#pragma once

#include <string>

namespace converter {

// Prints what a Motion Photo holds: how its movie was found, where it lies,
// the key photo's moment, and the movie's length and frames; 0 only for a
// Motion Photo whose movie is whole and whose directory tells no lie.
int CheckMotionPhoto(const std::string& file);
// The same said on the error output, and the movie written to out as a file
// of its own, when out is given; 0 when it was found (and written). A movie
// that was found though the directory lies about it is written too.
int WriteMotionPhotoMovie(const std::string& file, const std::string& out);
// "--live-photo-key-photo MOVIE": a Live Photo movie's key photo (its
// marker) and length, said on the error output as the Motion Photo's are; 0
// when the movie has a marker.
int SayLivePhotoKeyPhoto(const std::string& movie);

} // namespace converter
