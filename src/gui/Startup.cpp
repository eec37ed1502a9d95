#include "gui/Startup.h"

#include "contract/WorkFolder.h"
#include "core/EarlierPair.h"
#include "core/Platform/Dialogs.h"
#include "core/Runner.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "core/UnitInfo.h"
#include "gui/Platform/Guard.h"
#include "gui/Platform/OneProgram.h"
#include "gui/UnitAbout.h"
#include "gui/UnitMain.h"
#include "gui/UnitPrview.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

ProgramWindows::ProgramWindows()
    // The About and preview windows belong to the main window, which centres them.
    : m_main(new TFormMain), m_about(new TFormAbout(m_main)), m_preview(new TfrmPrview(m_main)) {
    FormMain = m_main;
    FormAbout = m_about;
    frmPrview = m_preview;
}

ProgramWindows::~ProgramWindows() {
    FormMain = nullptr;
    FormAbout = nullptr;
    frmPrview = nullptr;
    delete m_main;
}

int RunProgram(const QString& appPath, const QStringList& files) {
    // A start that fails (an INI file that cannot be read or written) tells
    // the user why and ends.
    try {
        LoadStartupValues(appPath);
    } catch (const std::exception& e) {
        Dialogs().showError(QString::fromUtf8(e.what()));
        return 1;
    }
    // A program already running takes the files instead of a second window.
    if (OneProgram::HandedOver(files))
        return 0;
    ProgramWindows windows;
    // A termination request ends the loop before the user can work with the window.
    if (TerminateRequested)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    windows.main().show();
    // What a program that ended mid-job left aside in the folders it has
    // once shown is put right at once, and what killed converters left there
    // goes, beside the window.
    EarlierPair::RecoverFolder(OutputPath);
    EarlierPair::RecoverFolder(TempPath);
    QProcess::startDetached(ConverterPath(),
                            {QString::fromLatin1(quorvane::RemoveLeftoversVerb), OutputPath, TempPath,
                             TempFolder(), TempFolder() + QStringLiteral("/clips")});
    TFormMain* main = &windows.main();
    OneProgram::Serve([main](const QStringList& handed) { main->OpenHandedFiles(handed); });
    if (!files.isEmpty()) {
        TFormMain* form = &windows.main();
        QTimer::singleShot(0, form, Guarded([form, files] { form->OpenFiles(files); }));
    }
    return QApplication::exec();
}
