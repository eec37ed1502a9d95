#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace converter {

ProgressFile::ProgressFile(std::string path, double totalSeconds)
    : m_path(std::move(path)), m_total(totalSeconds) {
    if (enabled())
        write(0);
}

void ProgressFile::takeLine(const std::string& line) {
    if (!enabled())
        return;
    // ffmpeg reports the time written so far in microseconds, as out_time_us
    // (and, for older readers, as out_time_ms with the same value).
    static const std::string key = "out_time_us=";
    if (line.compare(0, key.size(), key) != 0)
        return;
    takeSeconds(std::strtod(line.c_str() + key.size(), nullptr) / 1e6);
}

void ProgressFile::takeSeconds(double done) {
    if (enabled() && done >= 0)
        write(std::clamp(100.0 * done / m_total, 0.0, 99.9));
}

void ProgressFile::takeInputShare(double share) {
    if (enabled() && share >= 0)
        write(std::clamp(100.0 * share, 0.0, 99.9));
}

void ProgressFile::finish() {
    if (enabled())
        write(100);
}

void ProgressFile::write(double percent) {
    // Reports from the output and from the input never make the share go back.
    const int tenths = int(percent * 10);
    if (tenths <= m_lastTenths && percent < 100)
        return;
    m_lastTenths = tenths;
    const std::string temp = m_path + ".new";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%s%.1f\n", quorvane::ProgressLinePrefix, tenths / 10.0);
        if (std::fclose(f) == 0)
            std::rename(temp.c_str(), m_path.c_str());
    }
}

} // namespace converter
