#include "Platform/Guard.h"

#include "Platform/Dialogs.h"
#include "Platform/QtDialogs.h"

void ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        Dialogs().showError(QString::fromStdString(e.what()));
    } catch (...) {
        Dialogs().showError(QStringLiteral("Unknown error."));
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtDialogs();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
