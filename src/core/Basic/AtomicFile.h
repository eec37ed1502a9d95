// Writing a whole file so that it is either all new or all old: written
// beside it and renamed over it, never half a file after a crash or a full disk.
#pragma once

#include <QByteArray>
#include <QString>

// Throws EFCreateError ("Cannot create file "<path>". <reason>") when it cannot.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);

// The same, but the name is given the new file whatever it was before: a
// link of that name is replaced by the file, and what it pointed to is left
// as it was (a file the program writes for itself beside the user's, which
// no one else's file may become).
void ReplaceFileAtomically(const QString& path, const QByteArray& bytes);
