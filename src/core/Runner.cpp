#include "Runner.h"

#include "Platform/CommandLine.h"
#include "Platform/ProcessList.h"
#include "UnitBasic.h"

#include <QCoreApplication>
#include <QThread>

QString ConverterPath() {
    return AppPath + ConverterName;
}

qint64 MyGetProcessID(const QString& ExeFileName) {
    return FindProcessByName(ExeFileName);
}

void RunAndWait(const QString& line) {
    StartHidden(line, ConverterPath());
    QCoreApplication::processEvents();
    QThread::msleep(500);
    while (MyGetProcessID(ConverterName) != 0) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}
