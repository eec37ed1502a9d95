#include "Runner.h"

#include "Platform/CommandLine.h"
#include "Platform/ProcessList.h"
#include "UnitBasic.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

QString ConverterPath() {
    return AppPath + ConverterName;
}

qint64 MyGetProcessID(const QString& ExeFileName) {
    return FindProcessByName(ExeFileName);
}

void RunAndWait(const QString& line) {
    WatchedRun run;
    RunAndWait(line, run);
}

void RunAndWait(const QString& line, WatchedRun& run) {
    HiddenStart start;
    start.errorFile = run.errorFile;
    start.pid = &run.pid;
    if (!run.progressFile.isEmpty()) {
        QFile::remove(run.progressFile);
        start.environment << QStringLiteral("QUORVANE_PROGRESS_FILE=") + run.progressFile;
    }
    StartHidden(line, ConverterPath(), start);
    QCoreApplication::processEvents();
    QThread::msleep(500);
    while (MyGetProcessID(ConverterName) != 0) {
        if (run.onPoll)
            run.onPoll();
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

double ReadProgress(const QString& progressFile) {
    QFile file(progressFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll().trimmed();
    if (!text.startsWith("percent="))
        return -1;
    bool ok = false;
    const double percent = text.mid(8).toDouble(&ok);
    return ok ? percent : -1;
}
