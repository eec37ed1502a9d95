// How Report.exe tells the program how far a task has come. The program names
// a file in this environment variable; the converter keeps it holding one
// line, "percent=P" with P from 0 to 100, replaced whole at each change.
// Both sides include this header, and nothing else of each other.
#pragma once

namespace quorvane {

inline constexpr const char* ProgressFileVariable = "QUORVANE_PROGRESS_FILE";
inline constexpr const char* ProgressLinePrefix = "percent=";

} // namespace quorvane
