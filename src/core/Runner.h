// Running the converter: start one command line and wait until no converter
// process is left, keeping the windows painting meanwhile.
#pragma once

#include <QString>

inline const QString ConverterName = QStringLiteral("Report.exe");

// The converter's full path: AppPath followed by its name.
QString ConverterPath();

// Whether a process with the given image name runs: its id, or 0.
qint64 MyGetProcessID(const QString& ExeFileName);

// Starts the line hidden, waits 500 ms, then polls every 100 ms (handling
// window messages) until no process named Report.exe remains.
void RunAndWait(const QString& line);
