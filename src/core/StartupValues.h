// The start-up steps before any window exists.
#pragma once

#include <QString>

// The log, developer stepping, the product number, the version, the profile
// and the system report. Throws when an INI file cannot be read or written.
void LoadStartupValues(const QString& appPath);
