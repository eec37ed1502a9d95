#include "core/UnitBasicLib.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"

int main(int argc, char** argv) {
    // The program takes no command-line options, Qt's own (-reverse, -style, ...) included.
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    return RunProgram(GetAppPath());
}
