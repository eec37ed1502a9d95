/*
 * Writes the bytes through a QSaveFile, which replaces the target only in commit(); a failed open,
 * a short write and a failed commit all throw.
 */
#include "core/Basic/AtomicFile.h"

#include "core/Basic/Errors.h"

#include <QCoreApplication>
#include <QSaveFile>

void WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(QCoreApplication::translate("Messages", "Cannot create file \"%1\". %2")
                                .arg(path, file.errorString()));
}
