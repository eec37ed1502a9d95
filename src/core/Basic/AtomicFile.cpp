/*
 * Both functions write the bytes to a temporary file beside the target and rename it into place
 * only when all of them are written; a failure throws and leaves the old file. They part ways on a
 * symbolic link: QSaveFile follows it and replaces the file it points to, while std::rename
 * replaces the link itself.
 */
#include "core/Basic/AtomicFile.h"

#include "core/Basic/Errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

void WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(QCoreApplication::translate("Messages", "Cannot create file \"%1\". %2")
                                .arg(path, file.errorString()));
}

void ReplaceFileAtomically(const QString& path, const QByteArray& bytes) {
    const auto fail = [&](const QString& reason) {
        return EFCreateError(
            QCoreApplication::translate("Messages", "Cannot create file \"%1\". %2").arg(path, reason));
    };
    // Written beside it under a new name, then renamed over the name itself.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // Without the fsync, a crash soon after the rename could leave the new name on incomplete
    // contents.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        throw fail(file.errorString());
    // QTemporaryFile creates its file for the owner alone; others could not read the result
    // without this.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Auto-removal stays on until here so that each throw above also deletes the temporary file.
    file.setAutoRemove(false);
}
