// The operating system's version and the memory figures, as the system report
// asks for them: kernel release numbers, the distribution's name and /proc/meminfo.
#pragma once

#include <QString>

struct OsVersionInfo {
    int major = 0;
    int minor = 0;
    int build = 0;
    // Outside the Windows name table, so the report claims no Windows name.
    int platformId = 0;
    QString servicePack;
};

struct MemoryStatusInfo {
    quint64 totalPhysical = 0;
    quint64 availablePhysical = 0;
};

inline constexpr int LinuxPlatformId = 100;

OsVersionInfo GetOsVersion();
MemoryStatusInfo GetMemoryStatus();
