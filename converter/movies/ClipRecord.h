// What the converter keeps of a Live Photo clip it cut, for the still that
// follows: its source, the source's stamp, the start asked for and the start
// taken, and the moment of its first frame. These name the user's files, so
// they stay on this machine, in the program's working folder, one file per
// clip named by the clip's content identifier; never in the clip itself.
#pragma once

#include "Capture.h"

#include <optional>
#include <string>

namespace converter {

struct ClipRecord {
    std::string source; // absolute
    std::string sourceStamp;
    double requestedStart = 0;
    double start = 0;
    std::optional<Moment> taken;
};

// The folder of the records: "clips" in the working folder the program
// names, else in the user's cache folder ($XDG_CACHE_HOME, or ~/.cache,
// then "quorvane").
std::string ClipRecordFolder(const std::string& workFolder);

// What tells a source file as it is now apart from itself changed: "" when
// it cannot be read.
std::string SourceStamp(const std::string& file);

// Keeps the record of the clip with that identifier, readable by this user
// alone; records older than two weeks go. Throws FormatError when it cannot.
void SaveClipRecord(const std::string& folder, const std::string& contentId, const ClipRecord& record);
// The record of the clip with that identifier, when there is one.
std::optional<ClipRecord> LoadClipRecord(const std::string& folder, const std::string& contentId);

} // namespace converter
