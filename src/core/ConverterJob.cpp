#include "core/ConverterJob.h"

#include "core/Platform/CommandLine.h"
#include "core/UnitBasicLib.h"

#include "contract/ProgressContract.h"
#include "contract/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

ConverterJob::ConverterJob(QString converterPath, QString workFolder, QObject* parent, QString recordsFolder)
    : QObject(parent), m_converterPath(std::move(converterPath)), m_workFolder(std::move(workFolder)),
      m_recordsFolder(recordsFolder.isEmpty() ? m_workFolder : std::move(recordsFolder)) {}

ConverterJob::~ConverterJob() {
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(-1);
    }
}

QString ConverterJob::TaskLogPath(const QString& workFolder, int task) {
    return workFolder + PathDelim + QStringLiteral("task %1.log").arg(task);
}

QString ConverterJob::progressPath() const {
    return m_workFolder + PathDelim + QStringLiteral("progress");
}

ConverterJob::Verdict ConverterJob::run(const QList<ConverterTask>& tasks, bool stopAtFailure) {
    // The window takes no input while a job runs; a second run from an
    // event handled meanwhile would lose the first's state.
    if (m_running)
        return Verdict::Failed;
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    m_tasks = tasks;
    m_stopAsked = false;
    m_made.clear();
    m_missing.clear();
    QStringList results;
    for (const ConverterTask& task : tasks) {
        if (task.checked)
            results << task.output;
    }
    // A result counts as made when a new file stands at its path: file times
    // alone can be coarse or skewed.
    const QList<FileIdentity> before = IdentitiesOf(results);
    const auto beforeOf = [&](const QString& result) { return before[results.indexOf(result)]; };

    ForceFolder(m_workFolder);
    // A task that does not run must not be given an earlier run's reasons.
    for (int task = 1; task <= tasks.size(); ++task)
        QFile::remove(TaskLogPath(m_workFolder, task));
    for (int index = 0; index < tasks.size() && !m_stopAsked; ++index) {
        const ConverterTask& task = tasks[index];
        emit taskStarted(index, int(tasks.size()), task.output);
        start(task, index);
        waitForEnd();
        emit taskEnded(index);
        if (stopAtFailure && task.checked &&
            !MissingResults({task.output}, {beforeOf(task.output)}).isEmpty())
            break;
    }
    m_missing = MissingResults(results, before);
    for (const QString& result : results) {
        if (!m_missing.contains(result) && !m_made.contains(result))
            m_made << result;
    }
    m_verdict = m_missing.isEmpty() ? Verdict::Made : m_stopAsked ? Verdict::Stopped : Verdict::Failed;
    return m_verdict;
}

bool ConverterJob::start(const ConverterTask& task, int index) {
    const SplitCommand command = SplitCommandLine(task.line, m_converterPath);
    QFile::remove(progressPath());
    m_taskClock.start();
    if (command.program.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->setStandardErrorFile(TaskLogPath(m_workFolder, index + 1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(quorvane::ProgressFileVariable), progressPath());
    environment.insert(QString::fromLatin1(quorvane::WorkFolderVariable), m_recordsFolder);
    process->setProcessEnvironment(environment);
    process->start();
    if (!process->waitForStarted(-1)) {
        QFile log(TaskLogPath(m_workFolder, index + 1));
        if (log.open(QIODevice::Append))
            log.write(
                tr("%1 could not be started: %2\n").arg(command.program, process->errorString()).toUtf8());
        delete process;
        return false;
    }
    m_process = process;
    return true;
}

void ConverterJob::waitForEnd() {
    // The first look 500 ms after the start, then one every 100 ms, until
    // the converter of this task has gone (another of the same name, a
    // second window's, runs on by itself); the window's events are handled
    // all the while, not only between the looks.
    const QPointer<QProcess> process = m_process;
    QEventLoop loop;
    QTimer look;
    look.setSingleShot(true);
    look.setTimerType(Qt::PreciseTimer);
    connect(&look, &QTimer::timeout, &loop, [&] {
        reportProgress();
        // What the last look shows is drawn before the wait ends.
        if (!process || process->state() == QProcess::NotRunning)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        else
            look.start(100);
    });
    look.start(500);
    loop.exec();
    m_process = nullptr;
    if (process)
        process->deleteLater();
}

void ConverterJob::reportProgress() {
    const double percent = ReadProgress(progressPath());
    if (percent < 0)
        return;
    const double elapsed = m_taskClock.elapsed() / 1000.0;
    const double left = percent >= 1 && percent < 100 ? elapsed * (100 - percent) / percent : -1;
    emit progressed(percent, left);
}

void ConverterJob::stop() {
    m_stopAsked = true;
    if (!m_process)
        return;
    // The converter removes what it has begun and stops its ffmpeg. One that
    // has not gone after a while is killed; its children go with it.
    const QPointer<QProcess> process = m_process;
    process->terminate();
    QTimer::singleShot(m_stopGraceMs, this, [process] {
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    });
}

namespace {

// A task's error output, line by line, without blank ones.
QStringList LogLines(const QString& path) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines;
}

QStringList LastOf(const QStringList& lines, int count) {
    return lines.mid(qMax<qsizetype>(0, lines.size() - count));
}

} // namespace

QString ConverterJob::lastWords(int task, int lines) const {
    return LastOf(LogLines(TaskLogPath(m_workFolder, task + 1)), lines).join(u'\n');
}

QString ConverterJob::reason(int task) const {
    QStringList plain;
    for (QString line : LogLines(TaskLogPath(m_workFolder, task + 1))) {
        // What ffmpeg's parts say of themselves ("[mov,mp4,... @ 0x55...]"),
        // and the converter's notes on which way it went, are for whoever
        // reads the details.
        if ((line.startsWith(u'[') && line.contains(QStringLiteral(" @ 0x"))) ||
            line.startsWith(QStringLiteral("Report.exe: the pictures module ")))
            continue;
        if (line.startsWith(QStringLiteral("Report.exe: ")))
            line = line.mid(12);
        const QString invalid = QStringLiteral(": Invalid data found when processing input");
        if (line.endsWith(invalid))
            line = tr("%1 is not a video the converter can read, or it is damaged.")
                       .arg(line.chopped(invalid.size()));
        plain << line;
    }
    return LastOf(plain, 2).join(u'\n');
}

QString ConverterJob::failureDetails() const {
    QString details;
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (!m_tasks[i].checked || !m_missing.contains(m_tasks[i].output))
            continue;
        const QString words = lastWords(i, 30);
        if (!words.isEmpty())
            details += (details.isEmpty() ? QString() : QStringLiteral("\n\n")) + m_tasks[i].line +
                       QStringLiteral("\n") + words;
    }
    return details;
}

QString ConverterJob::failureMessage() const {
    if (m_missing.isEmpty())
        return {};
    if (m_verdict == Verdict::Stopped)
        return tr("The conversion was cancelled. Not made:\n") + m_missing.join(u'\n');
    // Each result is the work of its own task; the converter's last words on
    // it say why it is missing.
    QString message = tr("The converter could not make:\n") + m_missing.join(u'\n');
    for (int i = 0; i < m_tasks.size(); ++i) {
        const QString& result = m_tasks[i].output;
        if (!m_tasks[i].checked || !m_missing.contains(result))
            continue;
        const QString why = reason(i);
        if (!why.isEmpty())
            message += QStringLiteral("\n\n") + ExtractFileName(result) + QStringLiteral(":\n") + why;
    }
    return message;
}
