/*
 * Reads the converter's progress and judges its results by comparing files before and after a run.
 * IdentitiesOf must be taken before the converter starts, and its list handed to MissingResults
 * afterwards with the paths in the same order, since the two are matched by position.
 */
#include "core/Runner.h"

#include "core/UnitBasic.h"

#include "contract/ProgressContract.h"

#include <QFile>

#include <sys/stat.h>

QString ConverterPath() {
    return AppPath + ConverterName;
}

double ReadProgress(const QString& progressFile) {
    QFile file(progressFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll().trimmed();
    const QByteArray prefix(quorvane::ProgressLinePrefix);
    if (!text.startsWith(prefix))
        return -1;
    bool ok = false;
    const double percent = text.mid(prefix.size()).toDouble(&ok);
    return ok ? percent : -1;
}

FileIdentity IdentityOf(const QString& path) {
    struct stat st {};
    // Anything but a regular file, a folder for instance, counts as no file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QList<FileIdentity> IdentitiesOf(const QStringList& paths) {
    QList<FileIdentity> identities;
    for (const QString& path : paths)
        identities << IdentityOf(path);
    return identities;
}

QStringList MissingResults(const QStringList& paths, const QList<FileIdentity>& before) {
    QStringList missing;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const FileIdentity now = IdentityOf(paths[i]);
        // A path beyond the end of before has nothing to compare with, so any file there that is
        // not empty counts as made.
        if (!now.exists || now.size == 0 || (i < before.size() && now == before[i]))
            missing << paths[i];
    }
    missing.removeDuplicates();
    return missing;
}
