// The program's start-up sequence, from the program folder to the message loop.
#pragma once

#include "core/StartupValues.h"

#include <QString>
#include <QStringList>

class TFormMain;
class TFormAbout;
class TfrmPrview;

// The program's three windows, created in their order (the main window first)
// and known by their global names while they live.
class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
    TFormMain& main() { return *m_main; }

private:
    TFormMain* m_main;
    TFormAbout* m_about;   // owned by m_main
    TfrmPrview* m_preview; // owned by m_main
};

// The whole run: start-up, the three windows and the message loop, with the
// files given opened once the main window is there. Returns the exit code.
int RunProgram(const QString& appPath, const QStringList& files = {});
