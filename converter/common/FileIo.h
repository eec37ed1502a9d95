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

// Bytes read where they lie, from a file or from memory, without reading the
// whole: each read is of bytes that are all there, or throws FormatError.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual Bytes read(uint64_t offset, size_t length) const = 0;
};

// A file's bytes, as it is when opened.
class FileBytes : public ByteSource {
public:
    // Throws FormatError when the file cannot be opened for reading.
    explicit FileBytes(const std::string& file);
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    uint64_t size() const override { return m_size; }
    Bytes read(uint64_t offset, size_t length) const override;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

// Bytes held in memory, which must outlive it.
class MemoryBytes : public ByteSource {
public:
    MemoryBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit MemoryBytes(const Bytes& bytes) : MemoryBytes(bytes.data(), bytes.size()) {}
    uint64_t size() const override { return m_size; }
    Bytes read(uint64_t offset, size_t length) const override;

private:
    const uint8_t* m_data;
    size_t m_size;
};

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
