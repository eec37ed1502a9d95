#include "TestSupport.h"

#include "Platform/CommandLine.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTest>

void FakeDialogs::showModal(QDialog& dialog) {
    ++modalShown;
    dialog.show();
    QCoreApplication::processEvents();
    if (onModal)
        onModal(dialog);
    if (dialog.isVisible())
        dialog.reject();
}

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

QString RunTool(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        QTest::qFail(qPrintable(program + QStringLiteral(" did not start")), __FILE__, __LINE__);
        return {};
    }
    p.closeWriteChannel();
    p.waitForFinished(300000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

int RunConverterLine(const QString& line, QString* errors) {
    const SplitCommand cmd = SplitCommandLine(line, BinDir() + QStringLiteral("Report.exe"));
    QProcess p;
    p.start(cmd.program, cmd.arguments);
    p.waitForFinished(300000);
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void MakeClip(const QString& path, double seconds, QSize size, int fps) {
    const QString duration = QString::number(seconds);
    const QString video = QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(fps)
                              .arg(duration);
    int code = -1;
    RunTool(
        QStringLiteral("ffmpeg"),
        {"-v",        "error",    "-nostdin", "-y",    "-f",      "lavfi",
         "-i",        video,      "-f",       "lavfi", "-i",      "sine=frequency=440:duration=" + duration,
         "-shortest", "-pix_fmt", "yuv420p",  "-c:v",  "libx264", "-preset",
         "ultrafast", "-c:a",     "aac",      path},
        &code);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("could not make ") + path));
}

double ProbeDuration(const QString& path) {
    return RunTool(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

QSize ProbeSize(const QString& path) {
    const QStringList wh =
        RunTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=width,height", "-of", "csv=p=0", path})
            .trimmed()
            .split(u',');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

int ProbeFrameCount(const QString& path) {
    return RunTool(QStringLiteral("ffprobe"),
                   {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", path})
        .trimmed()
        .toInt();
}
