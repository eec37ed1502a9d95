// Outputs written under temporary names beside their final ones: an output
// takes its own name only once it is whole, so that a failure or a stop
// leaves an earlier file of that name as it was. A numbered picture series
// is written into a folder of its own beside its pictures' folder, and its
// pictures take their names all together.
#pragma once

#include "Progress.h"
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
    // For a picture series: final is the folder of its pictures, temp the
    // folder they are written into, pattern their paths there (ffmpeg's %d).
    bool series = false;
    std::string pattern;
};

// Gives each of the plan's outputs a new, empty temporary file beside it (a
// series a new folder), and points ffmpeg and the Live Photo writers at it.
// On failure, writes why to standard error, removes what it made and
// returns false.
bool StageOutputs(Plan& plan, std::vector<Staged>& staged);

// Removes the temporary files.
void RemoveAll(const std::vector<Staged>& staged);

// Whether a file in a folder is a temporary file that a converter left
// behind, for any output of that folder: named as ours
// (".NAME.quorvane-PID-XXXXXX.EXT"), its converter gone, and no lock on it.
bool IsLeftover(const std::string& folder, const std::string& name);
// Removes from a folder what converters that are gone left there: such
// temporary files, the folders of their picture series, their rewrites.
void RemoveLeftovers(const std::string& folder);

// Whether every temporary file holds something (a series, a picture); else
// says which output was not written, and why when it can tell.
bool AllWritten(const std::vector<Staged>& staged);

// After a failure: says so when the disk of an output has less room left
// than a copy of the largest one would take (or than a megabyte), which a
// writer that failed may have met without saying it.
void SayWhenTheDiskIsFull(const std::vector<Staged>& staged);

// Flushes each temporary file to the disk and renames it to its final name.
// On failure says why, removes what is left and returns 1; when a stop was
// asked for, keeps what CommitSeriesSoFar keeps and returns 128 + the
// signal; else 0.
int CommitAll(const std::vector<Staged>& staged);

// What a job that wrote its outputs itself does when it cannot go on: the
// staged files go, a full disk is said unless a stop came; the exit code,
// 128 + the signal after a stop.
int AbandonStaged(const std::vector<Staged>& staged, int code);
// And at its end: the outputs take their names when each holds something
// and no stop came, else they go; the exit code.
int CommitWhole(const std::vector<Staged>& staged);
// The same, and the progress file then says the work is done.
int CommitWhole(const std::vector<Staged>& staged, ProgressFile& progress);

// After a stop: the pictures of each series that are there from the first
// on, without a gap, take their names; the rest is removed.
void CommitSeriesSoFar(const std::vector<Staged>& staged);

} // namespace converter
