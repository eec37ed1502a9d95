#include "TestSupport.h"

#include "Platform/CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QTest>

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

QString BinDir() {
    return QStringLiteral(QUORVANE_BIN_DIR);
}

int RunConverterLine(const QString& line, QString* errors) {
    const SplitCommand cmd = SplitCommandLine(line, BinDir() + QStringLiteral("Report.exe"));
    QProcess p;
    p.start(cmd.program, cmd.arguments);
    if (!p.waitForFinished(-1)) {
        QTest::qFail(qPrintable(cmd.program + QStringLiteral(" did not run to its end")), __FILE__, __LINE__);
        return -1;
    }
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
