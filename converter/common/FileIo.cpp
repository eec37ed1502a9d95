/*
 * Reads files whole or by range, and replaces them by way of a temporary file that is renamed into
 * place. The replacing functions all go through WriteThroughTemporary, which puts its process ID
 * in the temporary name and locks the file. Abandoned checks those same two marks, and
 * RemoveAbandonedRewrites relies on it to tell a leftover from a file still being written.
 * Failures to read or write are thrown as FormatError.
 */
#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace converter {

Bytes ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FormatError("cannot read " + file);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FileBytes::FileBytes(const std::string& file) {
    m_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Taken before close can change errno.
        const int error = m_fd < 0 ? errno : EISDIR;
        if (m_fd >= 0)
            ::close(m_fd);
        throw FormatError("cannot read " + file + ": " + std::strerror(error));
    }
    m_size = uint64_t(st.st_size);
}

FileBytes::~FileBytes() {
    ::close(m_fd);
}

Bytes FileBytes::read(uint64_t offset, size_t length) const {
    // Subtracting avoids the wrap that offset + length could have; a read of 0 bytes at the very
    // end passes.
    if (offset > m_size || length > m_size - offset)
        throw FormatError("a read past the end of the file");
    Bytes bytes(length);
    for (size_t done = 0; done < length;) {
        // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's
        // own position alone.
        const ssize_t n = ::pread(m_fd, bytes.data() + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank since it was opened ends early.
        if (n <= 0)
            throw FormatError(n < 0 ? std::string("cannot read: ") + std::strerror(errno)
                                    : std::string("the file ended early"));
        done += size_t(n);
    }
    return bytes;
}

Bytes MemoryBytes::read(uint64_t offset, size_t length) const {
    if (offset > m_size || length > m_size - offset)
        throw FormatError("a read past the end of the bytes");
    return Bytes(m_data + offset, m_data + offset + length);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // An inode number is unique only within its device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void OutFile::write(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (n <= 0)
            throw FormatError(std::string("cannot write: ") + std::strerror(n < 0 ? errno : ENOSPC));
        p += n;
        size -= size_t(n);
    }
}

namespace {

// Writes a file's new contents through fill into a new temporary file beside
// it, gives it the mode, flushes it to the disk and renames it over the file.
void WriteThroughTemporary(const std::string& file, mode_t mode,
                           const std::function<void(OutFile& out)>& fill) {
    // The temporary file shares the target's folder because rename cannot cross file systems:
    // "a/b.mov" gives "a/" plus the temporary name, a bare "b.mov" gives no folder.
    const size_t slash = file.find_last_of('/');
    std::string temp = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) +
                       RewritePrefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkostemp creates the file with O_CREAT | O_EXCL: never an existing file,
    // never through a link planted under the name. The lock tells a later
    // converter that this one is still at work on it.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FormatError("cannot write beside " + file + ": " + std::strerror(errno));
    ::flock(fd, LOCK_EX | LOCK_NB);
    const auto discard = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
    };
    try {
        OutFile out(fd);
        fill(out);
        // mkostemp makes the file private to its owner, so the mode is set here, with the file
        // type bits of st_mode masked off. The flush comes before the rename so that the name does
        // not pass to contents not yet on the disk.
        if (::fchmod(fd, mode & 07777) != 0 || ::fsync(fd) != 0)
            throw FormatError("cannot write beside " + file + ": " + std::strerror(errno));
    } catch (...) {
        discard();
        throw;
    }
    // close can still report a failed write, so the rename waits for it. Closing also drops the
    // lock; until the rename, the running process ID in the name keeps Abandoned from claiming the
    // file.
    if (::close(fd) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw FormatError("cannot replace " + file + ": " + std::strerror(error));
    }
}

} // namespace

bool Abandoned(const std::string& middle, const std::string& path) {
    const size_t dash = middle.find('-');
    // "4711-aB3xYz" passes: the dash is at 4, six characters follow, and the first non-digit is
    // the dash itself.
    if (dash == 0 || dash == std::string::npos || middle.size() - dash - 1 != 6 ||
        middle.find_first_not_of("0123456789") != dash)
        return false;
    // Signal 0 sends nothing and only tests for the process. Just ESRCH proves that it is gone;
    // EPERM means that it runs under another user. Zero and negative numbers would address process
    // groups.
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    // A converter that still runs, or another user's, may be at work on it.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
        return false;
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a named pipe from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Fails at once if another holds the lock; one gained here is only a test and ends with the
    // close.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void RemoveAbandonedRewrites(const std::string& folder) {
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(RewritePrefix) && entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
            Abandoned(name.substr(RewritePrefix.size()), entry.path().string()))
            std::filesystem::remove(entry.path(), ec);
    }
}

void ReplaceFileWith(const std::string& file,
                     const std::function<void(std::ifstream& in, OutFile& out)>& fill) {
    struct stat old {};
    // The file must exist already, as its permissions are carried over to the new one.
    if (::stat(file.c_str(), &old) != 0)
        throw FormatError("cannot read " + file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FormatError("cannot read " + file);
    WriteThroughTemporary(file, old.st_mode, [&](OutFile& out) {
        fill(in, out);
        // Reading to the end sets the eof and fail bits in normal use, so only bad() counts as a
        // read error. Thrown inside the callback, it discards the temporary file before the
        // rename.
        if (in.bad())
            throw FormatError("cannot read " + file);
    });
}

void WriteFileAnew(const std::string& file, const Bytes& bytes, mode_t mode) {
    WriteThroughTemporary(file, mode, [&](OutFile& out) { out.write(bytes); });
}

void ReplaceFile(const std::string& file, const Bytes& bytes) {
    ReplaceFileWith(file, [&](std::ifstream&, OutFile& out) { out.write(bytes); });
}

} // namespace converter
