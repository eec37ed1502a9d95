#include "Platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool EqualsIgnoringCase(const char* a, size_t aLen, const std::string& upper) {
    if (aLen != upper.size())
        return false;
    for (size_t i = 0; i < aLen; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(upper[i]))
            return false;
    }
    return true;
}

// Reads a small file below the folder open as dirFd; its length, or -1.
ssize_t ReadAt(int dirFd, const char* path, char* buffer, size_t size) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n >= 0)
        buffer[n] = '\0';
    return n;
}

} // namespace

QList<qint64> FindProcessesByName(const QString& exeFileName, const QString& procRoot, uid_t owner) {
    std::string wanted = exeFileName.toUtf8().toStdString();
    for (char& c : wanted)
        c = char(std::toupper(static_cast<unsigned char>(c)));

    DIR* dir = ::opendir(procRoot.toLocal8Bit().constData());
    QList<qint64> found;
    if (!dir)
        return found;
    const int dirFd = ::dirfd(dir);
    char path[sizeof(dirent::d_name) + 8];
    char buffer[512];
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        // The name from comm, which the kernel makes cheaply; the state from
        // stat only for a process whose name matches.
        std::snprintf(path, sizeof path, "%s/comm", name);
        ssize_t n = ReadAt(dirFd, path, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        if (buffer[n - 1] == '\n')
            --n;
        if (!EqualsIgnoringCase(buffer, size_t(n), wanted))
            continue;
        // Another user's converter is none of this user's business.
        struct stat owned;
        if (::fstatat(dirFd, name, &owned, 0) != 0 || owned.st_uid != owner)
            continue;
        std::snprintf(path, sizeof path, "%s/stat", name);
        n = ReadAt(dirFd, path, buffer, sizeof buffer);
        const char* close = n > 0 ? std::strrchr(buffer, ')') : nullptr;
        // An exited but unreaped process is no longer running.
        if (!close || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X')
            continue;
        found << std::strtoll(name, nullptr, 10);
    }
    ::closedir(dir);
    return found;
}

qint64 FindProcessByName(const QString& exeFileName, const QString& procRoot, uid_t owner) {
    const QList<qint64> found = FindProcessesByName(exeFileName, procRoot, owner);
    return found.isEmpty() ? 0 : found.last();
}
