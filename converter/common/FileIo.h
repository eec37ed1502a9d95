// Reading whole files, and replacing a file's contents so that a failure at
// any point leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace converter {

using Bytes = std::vector<uint8_t>;

// A file that is not what it should be, or cannot be read or written.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Bytes ReadBytes(const std::string& file);

// Whether two paths name the same existing file (through links too).
bool SameFile(const std::string& a, const std::string& b);

// A new file being written; every write throws FormatError when it fails.
class OutFile {
public:
    explicit OutFile(int fd) : m_fd(fd) {}
    void write(const void* data, size_t size);
    void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }

private:
    int m_fd;
};

// What the temporary files of a rewrite are named beside the file:
// ".quorvane-rewrite-PID-XXXXXX", locked while they are written, so that a
// later converter knows those of one that was killed.
inline const std::string RewritePrefix = ".quorvane-rewrite-";

// Whether middle is "PID-XXXXXX" of a converter that is gone, and a lock on
// the file or folder at path can be taken: no one works on it any more.
bool Abandoned(const std::string& middle, const std::string& path);
// Removes the rewrites' temporary files in folder that converters killed
// while they wrote left behind; never one that a converter still writes.
void RemoveAbandonedRewrites(const std::string& folder);

// Writes the new contents of file through fill, which may read the old ones
// from in, into a new temporary file beside it (a unique name, never a
// followed link), flushes it to the disk and renames it over file. On any
// failure the temporary file is removed, file is untouched and FormatError
// is thrown. The new file keeps the old one's permissions.
void ReplaceFileWith(const std::string& file,
                     const std::function<void(std::ifstream& in, OutFile& out)>& fill);
void ReplaceFile(const std::string& file, const Bytes& bytes);
// Writes a file, made or replaced, the same way, with the given permissions.
void WriteFileAnew(const std::string& file, const Bytes& bytes, mode_t mode);

} // namespace converter
