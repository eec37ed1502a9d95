// The process list: which running processes have a given image name.
#pragma once

#include <QString>

// The id of a running process whose name equals exeFileName without regard to
// case, or 0. Exited but unreaped processes (zombies) do not count. With
// several matches the last one found wins.
qint64 FindProcessByName(const QString& exeFileName, const QString& procRoot = QStringLiteral("/proc"));
