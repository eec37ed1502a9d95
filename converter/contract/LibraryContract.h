// How the program sorts the files of a library it converts: it asks
// Report.exe what each one is,
//   Report.exe --identify FILE...
// which writes one line on its standard output for each file, in their
// order: its kind, a blank, and its Live Photo content identifier ("-"
// where it has none, or is of a kind that has none):
//   still ID         a JPEG or HEIC photo that is no Motion Photo
//   movie ID         a video (a QuickTime movie's identifier from its keys)
//   motion-photo -   a photo with its movie inside (Android's, Samsung's)
//   other -          anything else, unreadable or missing files included
// An identifier is letters, digits and hyphens alone. Both sides include
// this header, and nothing else of each other.
#pragma once

namespace quorvane {

inline constexpr const char* IdentifyVerb = "--identify";
inline constexpr const char* StillKind = "still";
inline constexpr const char* MovieKind = "movie";
inline constexpr const char* MotionPhotoKind = "motion-photo";
inline constexpr const char* OtherKind = "other";
inline constexpr const char* NoIdentifier = "-";

} // namespace quorvane
