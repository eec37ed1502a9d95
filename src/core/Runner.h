// What the program knows of its converter: where it is, what its progress
// file says, and which of the files it was to make it did make.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

inline const QString ConverterName = QStringLiteral("Report.exe");

// The converter's full path: AppPath followed by its name.
QString ConverterPath();

// The share of a task done, from its progress file: 0 to 100, or -1 when
// the converter has not said yet.
double ReadProgress(const QString& progressFile);

// What tells one file apart from another at a path: whether there is one,
// and its device, inode, size and modification time.
struct FileIdentity {
    bool exists = false;
    qint64 device = 0, inode = 0, size = 0, modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const QString& path);
QList<FileIdentity> IdentitiesOf(const QStringList& paths);

// The results a job did not make: each path that holds no file, an empty
// one, or still the very file it held before the job.
QStringList MissingResults(const QStringList& paths, const QList<FileIdentity>& before);
