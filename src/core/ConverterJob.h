// A job of converter runs: starts each task's command line as a child of its
// own, one after another, and waits for that child alone; stops it when asked
// (TERM, then KILL); tells which task runs and how far it has come; and ends
// with one verdict, with the converter's reasons for what it did not make.
// The window only shows what the job tells.
#pragma once

#include "core/Runner.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// One converter run: its command line, and what it writes ("" when not
// known), which the job checks for a new file when `checked`.
struct ConverterTask {
    QString line;
    QString output;
    bool checked = false;
};

class ConverterJob : public QObject {
    Q_OBJECT
public:
    enum class Verdict {
        Made,    // every result was made
        Stopped, // stop() was asked, and a result was not made
        Failed,  // a result was not made
    };

    // How long a converter asked to stop has before it is killed, by default.
    static constexpr int StopGraceMs = 3000;

    // converterPath is the program a task's line begins with (blanks and
    // all); each task's error output and the progress file go to workFolder.
    // The converter keeps what it remembers between jobs (its clips'
    // records) in recordsFolder, by default the working folder.
    explicit ConverterJob(QString converterPath, QString workFolder, QObject* parent = nullptr,
                          QString recordsFolder = {});
    // A converter still running is killed.
    ~ConverterJob() override;

    // Runs the tasks in order, each once the one before has ended, and
    // returns when the last has ended: the first look comes 500 ms after a
    // start, then one every 100 ms at most, handling the application's
    // events in between. With stopAtFailure, a checked task whose output was
    // not made ends the job, for the tasks after it build on it.
    Verdict run(const QList<ConverterTask>& tasks, bool stopAtFailure = false);

    bool isRunning() const { return m_running; }
    // Asks the running converter to stop, removing what it has begun; one
    // that has not gone after the grace period is killed. No later task starts.
    void stop();
    void setStopGrace(int milliseconds) { m_stopGraceMs = milliseconds; }
    bool stopAsked() const { return m_stopAsked; }

    // The checked outputs the last run made and did not make, in task order.
    QStringList made() const { return m_made; }
    QStringList missing() const { return m_missing; }
    // The converter's last words on a task (from 0) of the last run: the
    // last lines of its error output.
    QString lastWords(int task, int lines = 2) const;
    // Why a task (from 0) of the last run made nothing, for people: its last
    // words without what ffmpeg's parts say of themselves.
    QString reason(int task) const;
    // The message for the user when the last run did not make everything:
    // what was not made, and the converter's reasons; "" when all was made.
    QString failureMessage() const;
    // What lies behind it: each failed task's line and the last of what the
    // converter and ffmpeg wrote, for the message's details.
    QString failureDetails() const;

    // Where a task's (from 1) error output goes.
    static QString TaskLogPath(const QString& workFolder, int task);

signals:
    // Task `index` (from 0) of `count` starts; it writes `output`.
    void taskStarted(int index, int count, const QString& output);
    // The running task's share done, 0 to 100, and the seconds it has left
    // (negative while that cannot be told yet).
    void progressed(double percent, double secondsLeft);
    // Task `index` has ended: its converter has gone.
    void taskEnded(int index);

private:
    // Starts the task's line; false when it did not start.
    bool start(const ConverterTask& task, int index);
    void waitForEnd();
    void reportProgress();
    QString progressPath() const;

    QString m_converterPath;
    QString m_workFolder;
    QString m_recordsFolder;
    QList<ConverterTask> m_tasks;
    QProcess* m_process = nullptr;
    QElapsedTimer m_taskClock;
    int m_stopGraceMs = StopGraceMs;
    bool m_running = false;
    bool m_stopAsked = false;
    Verdict m_verdict = Verdict::Made;
    QStringList m_made;
    QStringList m_missing;
};
