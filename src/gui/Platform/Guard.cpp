/*
 * Turns exceptions into error boxes, both for guarded handlers and for events passing through
 * notify, and sets up dialogs, translations and icon when the application object is made.
 */
#include "gui/Platform/Guard.h"

#include "core/Platform/Dialogs.h"
#include "gui/AppIcon.h"
#include "gui/Platform/QtDialogs.h"
#include "gui/Translations.h"

#include <QCoreApplication>

void ShowCurrentException() {
    try {
        // Rethrows the exception in hand to learn its type; with none being handled, this would
        // end the program.
        throw;
    } catch (const std::exception& e) {
        Dialogs().showError(QString::fromStdString(e.what()));
    } catch (...) {
        Dialogs().showError(QCoreApplication::translate("Messages", "Unknown error."));
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtDialogs();
    InstallTranslations(*this);
    // The desktop links the windows to the installed entry and its icon by this name.
    setDesktopFileName(QLatin1String(AppId));
    setWindowIcon(AppIcon());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        // The event counts as not handled.
        return false;
    }
}
