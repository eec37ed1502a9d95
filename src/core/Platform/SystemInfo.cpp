/*
 * Gathers the system's version and memory figures from uname and two text files. Nothing here
 * reports an error: what cannot be read or matched stays zero or empty, so a caller sees gaps as
 * zeros.
 */
#include "core/Platform/SystemInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/utsname.h>

namespace {

QString OsReleaseName() {
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString name;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int eq = int(line.indexOf(u'='));
        if (eq < 0)
            continue;
        QString value = line.mid(eq + 1);
        // Drops the first and last character of a quoted value; the size check keeps a lone quote
        // from being cut.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\''))
            value = value.mid(1, value.size() - 2);
        // PRETTY_NAME wins wherever it stands, so it returns at once, while NAME is only
        // remembered in case the other never comes.
        if (line.startsWith(QLatin1String("PRETTY_NAME=")))
            return value;
        if (line.startsWith(QLatin1String("NAME=")))
            name = value;
    }
    return name;
}

quint64 MemInfoBytes(const QByteArray& meminfo, const char* key) {
    // The multiline option lets ^ match at each line's start, not just at the start of the text. A
    // figure of 2048 kB gives 2097152 bytes.
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(key)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(meminfo));
    return m.hasMatch() ? m.captured(1).toULongLong() * 1024 : 0;
}

} // namespace

OsVersionInfo GetOsVersion() {
    OsVersionInfo info;
    info.platformId = LinuxPlatformId;
    utsname u{};
    if (uname(&u) == 0) {
        // A release of "6.8.0-41-generic" gives 6, 8 and 0. The second and third numbers are
        // optional, and a group that matched nothing converts to 0.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
                .match(QString::fromLatin1(u.release));
        info.major = m.captured(1).toInt();
        info.minor = m.captured(2).toInt();
        info.build = m.captured(3).toInt();
    }
    info.servicePack = OsReleaseName().left(128);
    return info;
}

MemoryStatusInfo GetMemoryStatus() {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray meminfo = file.readAll();
    return {MemInfoBytes(meminfo, "MemTotal"), MemInfoBytes(meminfo, "MemAvailable")};
}
