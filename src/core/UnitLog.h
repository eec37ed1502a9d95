// The development log: time-stamped lines in the program folder, written only
// when the program runs from the development folder, and the system report.
#pragma once

#include <QString>

// The log file's name, relative to the program folder.
extern QString LogFileName;
// The development folder, ending with the separator; fixed at build time.
extern QString DevelopmentFolder;

bool SetLogFile(const QString& name);
void WriteLog(const QString& message);
void LogSystemInfo(const QString& name, const QString& edition, const QString& version,
                   const QString& website);

// The log's size measure is its length divided by 128; above this it is cut back.
inline constexpr qint64 LogSizeMeasureLimit = 10'000'000;
inline constexpr int LogKeepLines = 2000;
bool LogNeedsCut(qint64 sizeInBytes);
// Cuts the file back to its last keepLines lines, rewriting it whole.
void CutLogFile(const QString& path, int keepLines);

// The operating system's name for a Windows version, or an empty text.
QString WindowsName(int platformId, int major, int minor);
