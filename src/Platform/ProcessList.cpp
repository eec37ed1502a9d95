/*
 * Finds a running process by name by walking the numbered folders of a /proc tree. In each one it
 * compares the comm file with the wanted name, and on a match reads the stat file to leave out
 * processes that have ended. A process may vanish during the walk, so a file that cannot be read
 * just rules its folder out.
 */
#include "Platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Reads a small /proc file into buf; returns the length, or -1.
ssize_t ReadSmallFile(const std::string& path, char* buf, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // One byte is kept back for the terminator written below.
    const ssize_t n = ::read(fd, buf, size - 1);
    ::close(fd);
    if (n >= 0)
        buf[n] = '\0';
    return n;
}

bool IsZombie(const std::string& dir) {
    char stat[512];
    if (ReadSmallFile(dir + "/stat", stat, sizeof stat) <= 0)
        return true; // gone meanwhile
    // The name in brackets may itself hold a ')', so the state letter is looked for after the last
    // one: "7 (a) b) Z" gives Z.
    const char* close = std::strrchr(stat, ')');
    return !close || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X';
}

// b must already be in upper case; only a is converted.
bool EqualsIgnoringCase(const char* a, size_t aLen, const std::string& b) {
    if (aLen != b.size())
        return false;
    for (size_t i = 0; i < aLen; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

} // namespace

qint64 FindProcessByName(const QString& exeFileName, const QString& procRoot) {
    std::string wanted = exeFileName.toUtf8().toStdString();
    for (char& c : wanted)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string root = procRoot.toStdString();

    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return 0;
    qint64 result = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        const std::string processDir = root + '/' + name;
        char comm[64];
        ssize_t n = ReadSmallFile(processDir + "/comm", comm, sizeof comm);
        if (n <= 0)
            continue;
        if (comm[n - 1] == '\n')
            --n;
        // The loop goes on after a match, so a later one replaces it.
        if (EqualsIgnoringCase(comm, size_t(n), wanted) && !IsZombie(processDir))
            result = std::strtoll(name, nullptr, 10);
    }
    ::closedir(dir);
    return result;
}
