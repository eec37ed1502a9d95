// How far a conversion has come, for the program's progress panel: the
// converter reads ffmpeg's own progress reports and keeps a small file up to
// date with the share done.
#pragma once

#include "contract/ProgressContract.h"

#include <string>

namespace converter {

// Writes the progress line (ProgressContract.h), P with one decimal, to a
// file, replacing it whole each time so that a reader never sees half a line.
class ProgressFile {
public:
    ProgressFile(std::string path, double totalSeconds);
    bool enabled() const { return !m_path.empty() && m_total > 0; }
    // Takes one line of ffmpeg's -progress output.
    void takeLine(const std::string& line);
    // Takes how many seconds of the input are done.
    void takeSeconds(double done);
    // Takes how far ffmpeg has read its input file, for conversions (GIFs)
    // that write nothing until they have read everything.
    void takeInputShare(double share);
    void finish();

private:
    void write(double percent);
    std::string m_path;
    double m_total;
    int m_lastTenths = -1;
};

} // namespace converter
