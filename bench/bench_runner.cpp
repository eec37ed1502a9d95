// The runner's overhead over N tasks of a stand-in converter that takes t
// seconds, against N x max(t, 0.5 s).
#include "BenchSupport.h"
#include "core/Platform/Dialogs.h"
#include "core/Runner.h"
#include "core/UnitBasic.h"
#include "gui/Platform/Guard.h"
#include "gui/UnitMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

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

    // The window's answer while a job runs: the longest time between two
    // turns of a timer that asks to run every 5 ms, over a job of 4 tasks of 1 s.
    {
        form.ConvertTaskList.clear();
        for (int i = 0; i < 4; ++i)
            form.ConvertTaskList << ConverterPath() + " 1";
        QElapsedTimer since;
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        since.start();
        tick.start(5);
        form.ConvertProc();
        tick.stop();
        Report("runner: longest wait for the window's events during a job", longest / 1000.0, "s", "0.05 s");
    }

    return 0;
}
