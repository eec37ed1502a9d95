// The program's start-up sequence, from the program folder to the message loop.
#pragma once

#include <QString>

// Steps before any window exists: the log, developer stepping, the product
// number, the version, the profile and the system report.
void LoadStartupValues(const QString& appPath);

// The whole run: start-up, the three windows and the message loop. Returns
// the exit code.
int RunProgram(const QString& appPath);
