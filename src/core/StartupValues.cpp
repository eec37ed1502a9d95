/*
 * Fills the program's global start-up values from the ini files beside it and turns command-line
 * words into file paths. LoadStartupValues works in a fixed order: the path first, then the log,
 * then the product number and version, and last the profile and the system report.
 */
#include "core/StartupValues.h"

#include "core/Basic/Errors.h"
#include "core/Basic/IniFiles32.h"
#include "core/UnitBasic.h"
#include "core/UnitDebug.h"
#include "core/UnitInfo.h"
#include "core/UnitLog.h"

#include <QDir>

namespace {
// Read in place of a product number that does not read as a number; it
// matches no profile.
constexpr qint32 UnreadableProductNumber = -1;
} // namespace

void LoadStartupValues(const QString& appPath) {
    // The ini names are appended directly, so appPath must end with a separator.
    AppPath = appPath;
    TerminateRequested = false;
    SetLogFile(QStringLiteral("record.log"));
    WriteLog(QStringLiteral("----------------Start Run Software.----------------"));
    LoadDebugControl(AppPath + QStringLiteral("Debug.ini"));
    WriteLog(QStringLiteral("Load Software Number"));
    try {
        SoftwareId = ReadIniScrambledInt(AppPath + QStringLiteral("Data.ini"), QStringLiteral("Software"),
                                         QStringLiteral("Id"), 0);
    } catch (const EConvertError&) {
        // Start-up goes on with an unreadable number instead of failing.
        SoftwareId = UnreadableProductNumber;
    }
    SoftwareVersion = ReadIniString(AppPath + QStringLiteral("Version.ini"), QStringLiteral("Software"),
                                    QStringLiteral("Version"), QStringLiteral("0.1"));
    LoadProductProfile();
    LogSystemInfo(SoftwareName, SoftwareEdition, SoftwareVersion, SoftwareWebsite);
}

// With working folder /home/u, the words "-v a.mov -- -b.mov" give /home/u/a.mov and
// /home/u/-b.mov: options are dropped until the first "--", and after it a leading dash belongs to
// the name. Whether the files exist is not checked.
QStringList FilesFromArguments(const QStringList& arguments, const QString& workingFolder) {
    QStringList files;
    bool optionsEnded = false;
    for (const QString& word : arguments) {
        if (!optionsEnded && word == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (word.isEmpty() || (!optionsEnded && word.startsWith(u'-')))
            continue;
        files << QDir::cleanPath(QDir(workingFolder).absoluteFilePath(word));
    }
    return files;
}
