// The runner's overhead over N tasks of a stand-in converter that takes t
// seconds, against N x max(t, 0.5 s); and one walk of the process list.
#include "BenchSupport.h"
#include "Platform/Dialogs.h"
#include "Platform/Guard.h"
#include "Platform/ProcessList.h"
#include "Runner.h"
#include "UnitBasic.h"
#include "UnitMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("APPDATA", folder.filePath("appdata").toUtf8());
    AppPath = folder.path() + u'/';
    QFile script(ConverterPath());
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nsleep \"$1\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TFormMain form;
    form.show();
    for (const double t : {0.1, 0.5, 1.0}) {
        const int n = 8;
        form.ConvertTaskList.clear();
        for (int i = 0; i < n; ++i)
            form.ConvertTaskList << ConverterPath() + " " + QString::number(t);
        QElapsedTimer timer;
        timer.start();
        form.ConvertProc();
        const double wall = timer.elapsed() / 1000.0;
        const double floor = n * std::max(t, 0.5);
        const QByteArray name = QStringLiteral("runner: overhead per task, t = %1 s").arg(t).toLatin1();
        Report(name.constData(), (wall - floor) / n, "s", "0.12 s");
    }

    // Three hundred processes to walk over, counting those already running.
    const int running = int(QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs).size());
    std::vector<QProcess*> sleepers;
    for (int i = running; i < 300; ++i) {
        auto* p = new QProcess;
        p->start("sleep", {"600"});
        sleepers.push_back(p);
    }
    for (QProcess* p : sleepers) {
        if (!p->waitForStarted()) {
            std::fprintf(stderr, "could not start the processes to walk over\n");
            return 1;
        }
    }
    const int processes = int(QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs).size());
    std::vector<double> walks;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer timer;
        timer.start();
        FindProcessByName(ConverterName);
        walks.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(walks.begin(), walks.end());
    const QByteArray name =
        QStringLiteral("process list walk, %1 processes (median)").arg(processes).toLatin1();
    Report(name.constData(), walks[walks.size() / 2], "ms", "2 ms");
    Report("process list walk: per process (median)", walks[walks.size() / 2] * 1000 / processes, "us",
           "none");
    for (QProcess* p : sleepers) {
        p->kill();
        if (!p->waitForFinished(-1))
            std::fprintf(stderr, "a sleeper did not end\n");
        delete p;
    }
    return 0;
}
