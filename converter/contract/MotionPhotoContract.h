// How the program opens a Motion Photo or a Live Photo's movie at its key
// photo: it asks Report.exe for the movie inside a Motion Photo, as a file
// of its own for the player, or for a Live Photo movie's marker, and reads
// the key photo's moment and the movie's length from what the converter
// says on its error output, one caption and its value a line:
//   Report.exe --motion-photo-movie PHOTO [MOVIE]   (without MOVIE: said alone)
//   Report.exe --live-photo-key-photo MOVIE
// Both sides include this header, and nothing else of each other.
#pragma once

namespace quorvane {

inline constexpr const char* MotionPhotoMovieVerb = "--motion-photo-movie";
inline constexpr const char* LivePhotoKeyPhotoVerb = "--live-photo-key-photo";
// "Key photo at:      1.500000 s", or without a number when the photo does not say.
inline constexpr const char* KeyPhotoCaption = "Key photo at:";
// "Movie length:      3.000 s, 90 frames".
inline constexpr const char* MovieLengthCaption = "Movie length:";
// In the line that says a file holds no movie: the program then opens it as
// any other file.
inline constexpr const char* NotAMotionPhotoText = "not a Motion Photo:";

} // namespace quorvane
