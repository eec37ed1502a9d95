// Small helpers shared by the benchmarks.
#pragma once

#include "MediaSupport.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ctime>

#include <unistd.h>

// Resident memory of this process, in MB.
inline double ResidentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Seconds since this process started.
inline double SecondsSinceProcessStart() {
    QFile f(QStringLiteral("/proc/self/stat"));
    f.open(QIODevice::ReadOnly);
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.at(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startTicks / double(sysconf(_SC_CLK_TCK));
}

inline void Report(const char* name, double value, const char* unit, const char* target) {
    std::printf("%-44s %10.3f %-3s  (target: %s)\n", name, value, unit, target);
    std::fflush(stdout);
}
