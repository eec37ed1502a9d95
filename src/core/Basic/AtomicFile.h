// Writing a whole file so that it is either all new or all old: written
// beside it and renamed over it, never half a file after a crash or a full disk.
#pragma once

#include <QByteArray>
#include <QString>

// Throws EFCreateError ("Cannot create file "<path>". <reason>") when it cannot.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
