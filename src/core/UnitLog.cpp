/*
 * Appends dated lines to a file in the program folder and keeps that file from growing without
 * end. WriteLog is the way in: it checks the folder, settles the file's name, creates the file
 * when missing, appends one line and then has the file cut back if it was already too long.
 * LogSystemInfo sends its report through WriteLog line by line, so the same folder check governs
 * it.
 */
#include "core/UnitLog.h"

#include "core/Basic/AtomicFile.h"
#include "core/Basic/Errors.h"
#include "core/Platform/SystemInfo.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

QString LogFileName;
QString DevelopmentFolder = QStringLiteral(QUORVANE_DEV_FOLDER);

namespace {

// The program folder: AppPath once start-up has fixed it.
QString ProgramFolder() {
    // Lines can be logged before AppPath is set, as the folder is then taken from the executable.
    return AppPath.isEmpty() ? GetAppPath() : AppPath;
}

QString LongTimeFormat() {
    // Qt's long format names the time zone; the log's lines carry none.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // The blank goes together with the first "t", then any further "t" is removed: "HH:mm:ss tttt"
    // becomes "HH:mm:ss".
    format.remove(QLatin1String(" t"));
    format.remove(u't');
    return format.trimmed();
}

} // namespace

bool SetLogFile(const QString& name) {
    LogFileName = name;
    const QString path = ProgramFolder() + name;
    // An existing log must not be opened here, because WriteOnly would empty it.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    return true;
}

bool LogNeedsCut(qint64 sizeInBytes) {
    // The limit works out at 1,280,000,000 bytes; as the division drops the remainder, the first
    // size to be cut is 1,280,000,128.
    return sizeInBytes / 128 > LogSizeMeasureLimit;
}

void CutLogFile(const QString& path, int keepLines) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    // A file that ends with a line break splits into one empty piece too many: "a\nb\n" gives "a",
    // "b" and "". Left in, it would count as a line and come back as a blank one.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.size() > keepLines)
        lines = lines.mid(lines.size() - keepLines);
    QByteArray bytes;
    // Splitting at "\n" left each "\r" at the end of its line, so the original line endings
    // survive.
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    try {
        WriteFileAtomically(path, bytes);
    } catch (const EFCreateError&) {
        // The log must never stop the user's work.
    }
}

void WriteLog(const QString& message) {
    const QString appPath = ProgramFolder();
    // The two folders are compared as plain text, so even a missing separator at the end would
    // switch the log off.
    if (appPath != DevelopmentFolder)
        return;
    if (LogFileName.isEmpty())
        LogFileName = QStringLiteral("log.log");
    const QString path = appPath + LogFileName;
    if (!QFileInfo::exists(path))
        SetLogFile(LogFileName);

    // A log line that cannot be written is dropped: the log is the developer's
    // aid and must never stop the user's work.
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return;
    // Taken before the new line is added, so the line that crosses the limit stays uncut and the
    // next one triggers the cut.
    const qint64 sizeBefore = file.size();
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = QLocale().toString(now.date(), QLocale::ShortFormat) + u' ' +
                         QLocale().toString(now.time(), LongTimeFormat()) + QStringLiteral("    ") + message +
                         QStringLiteral("\r\n");
    file.write(line.toLocal8Bit());
    // Closed before the cut, which opens the same path again and replaces its content.
    file.close();
    if (LogNeedsCut(sizeBefore))
        CutLogFile(path, LogKeepLines);
}

// The platform number is looked at first because both families use major 4: 4.10 on platform 1 is
// WINDOWS 98, while 4.0 on platform 2 is WINDOWS NT. Platform 1 with another major, and platforms
// other than 0 to 2, give the empty text.
QString WindowsName(int platformId, int major, int minor) {
    switch (platformId) {
    case 0:
        return QStringLiteral("unknown win32s");
    case 1:
        if (major != 4)
            return {};
        if (minor == 10)
            return QStringLiteral("WINDOWS 98");
        if (minor == 90)
            return QStringLiteral("WINDOWS ME");
        return QStringLiteral("unknown WINDOWS98");
    case 2:
        if (major <= 4)
            return QStringLiteral("WINDOWS NT");
        if (major == 5) {
            switch (minor) {
            case 0:
                return QStringLiteral("WINDOWS 2000");
            case 1:
                return QStringLiteral("WINDOWS XP");
            case 2:
                return QStringLiteral("WINDOWS 2003");
            default:
                return QStringLiteral("unknown WINDOWS NT");
            }
        }
        if (major == 6)
            return minor == 1 ? QStringLiteral("WINDOWS 7") : QStringLiteral("VISTA");
        return QStringLiteral("unknown WINDOWS NT");
    default:
        return {};
    }
}

void LogSystemInfo(const QString& name, const QString& edition, const QString& version,
                   const QString& website) {
    const OsVersionInfo os = GetOsVersion();
    const MemoryStatusInfo memory = GetMemoryStatus();
    WriteLog(QStringLiteral("--------"));
    // Each arg() call fills the lowest marker still left, so the calls must keep the order of the
    // markers.
    WriteLog(QStringLiteral("OS Version: %1 %2.%3.%4.%5 [%6]")
                 .arg(WindowsName(os.platformId, os.major, os.minor))
                 .arg(os.major)
                 .arg(os.minor)
                 .arg(os.build)
                 .arg(os.platformId)
                 .arg(os.servicePack));
    WriteLog(QStringLiteral("Total Physical Memory: %1").arg(memory.totalPhysical));
    WriteLog(QStringLiteral("Average Physical Memory: %1").arg(memory.availablePhysical));
    WriteLog(QString());
    WriteLog(QStringLiteral("Software Name: ") + name);
    WriteLog(QStringLiteral("Version: %1 [%2]").arg(version, edition));
    WriteLog(QStringLiteral("Website: ") + website);
    WriteLog(QStringLiteral("Software Path: ") + QCoreApplication::applicationFilePath());
    WriteLog(QStringLiteral("--------"));
}
