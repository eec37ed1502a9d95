// The process list: which running processes have a given image name.
#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// The ids of the running processes of one user whose name equals exeFileName
// without regard to case, in the order the process folder lists them. Exited
// but unreaped processes (zombies) do not count. By default the user is the
// one running this program, and the process folder is /proc.
QList<qint64> FindProcessesByName(const QString& exeFileName,
                                  const QString& procRoot = QStringLiteral("/proc"),
                                  uid_t owner = ::getuid());

// The last of those, or 0 when there is none.
qint64 FindProcessByName(const QString& exeFileName, const QString& procRoot = QStringLiteral("/proc"),
                         uid_t owner = ::getuid());
