/*
 * Stores and finds small per-clip records on disk, one file each, named after the clip's
 * identifier. SaveClipRecord writes the fields as zero-terminated pairs and clears out old records
 * on the way; LoadClipRecord parses the same pairs back. Saving throws on an unsuitable
 * identifier, while loading answers nothing for that, for an unreadable file and for a damaged
 * record.
 */
#include "ClipRecord.h"

#include "common/FileIo.h"
#include "plan/Plan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// An identifier is upper-case UUID text; anything else names no record.
bool IsIdentifier(const std::string& id) {
    // The identifier becomes a file name in RecordPath, so letters past F, dots and slashes are
    // refused; a UUID with its hyphens takes 36 of the 64 characters allowed.
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    }
    return true;
}

std::string RecordPath(const std::string& folder, const std::string& contentId) {
    return (fs::path(folder) / (contentId + ".clip")).string();
}

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// Records of clips whose stills were never asked for, after a while, and
// what a converter killed while it wrote one left.
void RemoveOldRecords(const std::string& folder) {
    RemoveAbandonedRewrites(folder);
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(24 * 14);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        // A failed last_write_time returns the earliest time there is, which would pass for old;
        // looking at ec after it keeps such a file.
        if (entry.path().extension() == ".clip" && entry.last_write_time(ec) < limit && !ec)
            fs::remove(entry.path(), ec);
    }
}

} // namespace

std::string ClipRecordFolder(const std::string& workFolder) {
    if (!workFolder.empty())
        return (fs::path(workFolder) / "clips").string();
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // An empty variable counts as unset, and ".cache" is added to the home folder alone:
    // HOME=/home/u without a cache variable gives a base of /home/u/.cache.
    const fs::path base =
        cache && *cache ? fs::path(cache) : fs::path(home && *home ? home : "/tmp") / ".cache";
    return (base / "quorvane" / "clips").string();
}

std::string SourceStamp(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Nanoseconds are not padded: 5 ns past second 100 ends the stamp in "100.5", so this is text
    // to compare, not a time to read back.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
           ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

void SaveClipRecord(const std::string& folder, const std::string& contentId, const ClipRecord& record) {
    if (!IsIdentifier(contentId))
        throw FormatError("no record for the identifier " + contentId);
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    RemoveOldRecords(folder);
    // Each field a name and a value, each ended by a zero byte: a path may
    // hold anything but that.
    Bytes bytes;
    const auto field = [&](const std::string& name, const std::string& value) {
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
    };
    field("source", record.source);
    field("source-stamp", record.sourceStamp);
    field("requested-start", SecondsText(record.requestedStart));
    field("start", SecondsText(record.start));
    if (record.taken)
        field("taken", DateText(*record.taken, true));
    WriteFileAnew(RecordPath(folder, contentId), bytes, 0600);
}

std::optional<ClipRecord> LoadClipRecord(const std::string& folder, const std::string& contentId) {
    if (!IsIdentifier(contentId))
        return std::nullopt;
    Bytes bytes;
    try {
        bytes = ReadBytes(RecordPath(folder, contentId));
    } catch (const FormatError&) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    for (size_t at = 0; at < bytes.size();) {
        const auto nameEnd = std::find(bytes.begin() + long(at), bytes.end(), uint8_t(0));
        const auto valueEnd =
            nameEnd == bytes.end() ? bytes.end() : std::find(nameEnd + 1, bytes.end(), uint8_t(0));
        // A name or value without its closing zero means a record cut short, and none of it is
        // used. With "start", 0, "1.5", 0 from position 0, the value ends at 9 and the next name
        // begins at 10.
        if (valueEnd == bytes.end())
            return std::nullopt;
        fields[std::string(bytes.begin() + long(at), nameEnd)] = std::string(nameEnd + 1, valueEnd);
        at = size_t(valueEnd - bytes.begin()) + 1;
    }
    ClipRecord record;
    record.source = fields["source"];
    record.sourceStamp = fields["source-stamp"];
    // The map gives an empty text for an absent field: the source and both times are required, the
    // stamp and the moment are not.
    if (record.source.empty() || !ParseSeconds(fields["requested-start"], record.requestedStart) ||
        !ParseSeconds(fields["start"], record.start))
        return std::nullopt;
    record.taken = ParseDate(fields["taken"]);
    return record;
}

} // namespace converter
