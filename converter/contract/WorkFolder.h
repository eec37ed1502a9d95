// Where Report.exe keeps what it must remember between the tasks of a job
// (the record of a Live Photo clip, for the still that follows): the
// program names its working folder in this environment variable. Both sides
// include this header, and nothing else of each other.
#pragma once

namespace quorvane {

inline constexpr const char* WorkFolderVariable = "QUORVANE_WORK_FOLDER";

// How many threads each of the converter's decoders, filters and encoders
// may take, where the program runs several converters at once (a library's
// conversion): each then holds the frames of its share of the cores alone.
// Unset: as many as ffmpeg chooses.
inline constexpr const char* ThreadsVariable = "QUORVANE_THREADS";

// What converters that were killed left in folders (their temporary files,
// picture series and rewrites, each of our own names and unlocked, its
// converter gone) is removed by the next job in the folder, and when the
// program starts, by
//   Report.exe --remove-leftovers FOLDER...
inline constexpr const char* RemoveLeftoversVerb = "--remove-leftovers";

} // namespace quorvane
