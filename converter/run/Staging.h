// Outputs written under temporary names beside their final ones: an output
// takes its own name only once it is whole, so that a failure or a stop
// leaves an earlier file of that name as it was.
#pragma once

#include "plan/Plan.h"

#include <string>
#include <vector>

namespace converter {

// An output being written under a temporary name beside its final one,
// named with the converter's pid and locked while the job runs, so that no
// other converter takes it for a leftover.
struct Staged {
    std::string final;
    std::string temp;
    int lock = -1; // the temporary file, open and locked
};

// Gives each of the plan's outputs but numbered picture series (written as
// they go) a new, empty temporary file beside it, and points ffmpeg and the
// Live Photo writers at it. On failure, writes why to standard error,
// removes what it made and returns false.
bool StageOutputs(Plan& plan, std::vector<Staged>& staged);

// Removes the temporary files.
void RemoveAll(const std::vector<Staged>& staged);

// Whether a file in an output's folder is a temporary file that a converter
// left behind: named as ours, its converter gone, and no lock on it.
bool IsLeftover(const std::string& folder, const std::string& name, const std::string& output);

// Whether every temporary file holds something; else says which output
// ffmpeg wrote nothing to.
bool AllWritten(const std::vector<Staged>& staged);

// Flushes each temporary file to the disk and renames it to its final name.
// On failure says why, removes what is left and returns 1; when a stop was
// asked for, removes them all and returns 128 + the signal; else 0.
int CommitAll(const std::vector<Staged>& staged);

} // namespace converter
