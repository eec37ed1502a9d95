#include "Startup.h"

#include "Basic/Errors.h"
#include "Basic/IniFiles32.h"
#include "Platform/Dialogs.h"
#include "UnitAbout.h"
#include "UnitBasic.h"
#include "UnitDebug.h"
#include "UnitInfo.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "UnitPrview.h"

#include <QApplication>
#include <QTimer>

namespace {
// Read in place of a product number that does not read as a number; it
// matches no profile.
constexpr qint32 UnreadableProductNumber = -1;
} // namespace

void LoadStartupValues(const QString& appPath) {
    AppPath = appPath;
    TerminateRequested = false;
    SetLogFile(QStringLiteral("record.log"));
    WriteLog(QStringLiteral("----------------Start Run Software.----------------"));
    LoadDebugControl(AppPath + QStringLiteral("Debug.ini"));
    WriteLog(QStringLiteral("Load Software Number"));
    try {
        SoftwareId = ReadIniScrambledInt(AppPath + QStringLiteral("Data.ini"), QStringLiteral("Software"),
                                         QStringLiteral("Id"), 0);
    } catch (const EConvertError&) {
        SoftwareId = UnreadableProductNumber;
    }
    SoftwareVersion = ReadIniString(AppPath + QStringLiteral("Version.ini"), QStringLiteral("Software"),
                                    QStringLiteral("Version"), QStringLiteral("0.1"));
    LoadProductProfile();
    LogSystemInfo(SoftwareName, SoftwareEdition, SoftwareVersion, SoftwareWebsite);
}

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

int RunProgram(const QString& appPath) {
    // A start that fails (an INI file that cannot be read or written) tells
    // the user why and ends.
    try {
        LoadStartupValues(appPath);
    } catch (const std::exception& e) {
        Dialogs().showError(QString::fromUtf8(e.what()));
        return 1;
    }
    ProgramWindows windows;
    // A termination request ends the loop before the user can work with the window.
    if (TerminateRequested)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    windows.main().show();
    return QApplication::exec();
}
