#include "core/UnitBasicLib.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"

#include <QDir>
#include <QFile>
#include <QStringList>

int main(int argc, char** argv) {
    // The program takes no command-line options, Qt's own (-reverse, -style,
    // ...) included: only the files to open.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    return RunProgram(GetAppPath(), FilesFromArguments(arguments, QDir::currentPath()));
}
