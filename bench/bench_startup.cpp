// Start-up: from process start until the main window is shown, and the
// resident memory then, on a copy of the program folder as an installed
// program has it. Run with QT_QPA_PLATFORM=offscreen.
#include "BenchSupport.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"

#include <QDir>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("APPDATA", folder.filePath("appdata").toUtf8());
    QDir().mkpath(folder.filePath("appdata"));
    const QString bin = QStringLiteral(QUORVANE_BIN_DIR);
    for (const char* name : {"Data.ini", "Version.ini"})
        QFile::copy(bin + name, folder.filePath(name));

    LoadStartupValues(folder.path() + u'/');
    ProgramWindows windows;
    TFormMain& formMain = windows.main();
    formMain.show();
    while (!formMain.isVisible() || formMain.windowTitle() != QStringLiteral("Quorvane"))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const double seconds = SecondsSinceProcessStart();
    Report("start-up: process start to main window shown", seconds * 1000, "ms", "300 ms");
    Report("start-up: resident memory", ResidentMb(), "MB", "80 MB");
    return 0;
}
