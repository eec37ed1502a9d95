#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace converter {

Bytes ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FormatError("cannot read " + file);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void OutFile::write(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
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
    std::string temp = file + ".XXXXXX";
    // mkostemp creates the file with O_CREAT | O_EXCL: never an existing file,
    // never through a link planted under the name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FormatError("cannot write beside " + file + ": " + std::strerror(errno));
    const auto discard = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
    };
    try {
        OutFile out(fd);
        fill(out);
        if (::fchmod(fd, mode & 07777) != 0 || ::fsync(fd) != 0)
            throw FormatError("cannot write beside " + file + ": " + std::strerror(errno));
    } catch (...) {
        discard();
        throw;
    }
    if (::close(fd) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw FormatError("cannot replace " + file + ": " + std::strerror(error));
    }
}

} // namespace

void ReplaceFileWith(const std::string& file,
                     const std::function<void(std::ifstream& in, OutFile& out)>& fill) {
    struct stat old {};
    if (::stat(file.c_str(), &old) != 0)
        throw FormatError("cannot read " + file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FormatError("cannot read " + file);
    WriteThroughTemporary(file, old.st_mode, [&](OutFile& out) {
        fill(in, out);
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
