/*
 * Creates the application object, then returns RunProgram's result as the exit code.
 */
#include "Platform/Guard.h"
#include "Startup.h"
#include "UnitBasicLib.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    return RunProgram(GetAppPath());
}
