// The start-up steps before any window exists.
#pragma once

#include <QString>
#include <QStringList>

// The log, developer stepping, the product number, the version, the profile
// and the system report. Throws when an INI file cannot be read or written.
void LoadStartupValues(const QString& appPath);

// The files named on the command line (as a file manager's "Open with"
// passes them), each as a full path from the working folder; the program
// has no options, and words before a "--" that begin with "-" are none.
QStringList FilesFromArguments(const QStringList& arguments, const QString& workingFolder);
