// Running the converter: start one command line and wait until no converter
// process is left, keeping the windows painting meanwhile.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString ConverterName = QStringLiteral("Report.exe");

// The converter's full path: AppPath followed by its name.
QString ConverterPath();

// Whether a process with the given image name runs: its id, or 0.
qint64 MyGetProcessID(const QString& ExeFileName);

// Starts the line hidden, waits 500 ms, then polls every 100 ms (handling
// window messages) until no process named Report.exe remains.
void RunAndWait(const QString& line);

// The same, for a task that is watched: the converter's error output goes to
// errorFile, its progress to progressFile, and onPoll runs at every poll.
struct WatchedRun {
    QString errorFile;
    QString progressFile;
    qint64 pid = 0; // the started converter, once started
    std::function<void()> onPoll;
};
void RunAndWait(const QString& line, WatchedRun& run);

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
