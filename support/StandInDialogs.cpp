#include "StandInDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include <cstdio>

StandInDialogs::StandInDialogs(bool echo) : m_echo(echo) {
    SetDialogs(this);
}

StandInDialogs::~StandInDialogs() {
    SetDialogs(nullptr);
}

void StandInDialogs::showMessage(const QString& text) {
    if (m_echo)
        std::printf("message: %s\n", qPrintable(text));
    messages << text;
}

void StandInDialogs::showError(const QString& text) {
    if (m_echo)
        std::printf("error: %s\n", qPrintable(text));
    errors << text;
}

QStringList StandInDialogs::openFiles(QWidget*, const QString& filter, int& filterIndex, bool multiSelect) {
    lastFilter = filter;
    lastFilterIndex = filterIndex;
    lastMultiSelect = multiSelect;
    return filesToOpen;
}

QString StandInDialogs::pickFolder(QWidget*, const QString& title) {
    lastPickTitle = title;
    return folderToPick;
}

void StandInDialogs::shellOpen(const QString& target) {
    if (m_echo)
        std::printf("opens: %s\n", qPrintable(target));
    opened << target;
}

void StandInDialogs::showModal(QDialog& dialog) {
    ++modalShown;
    dialog.show();
    WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); });
    if (onModal)
        onModal(dialog);
    if (dialog.isVisible())
        dialog.reject();
}

bool StandInDialogs::ask(const QString& text, const QString& yes, const QString& no) {
    if (m_echo)
        std::printf("question: %s [%s] [%s]\n", qPrintable(text), qPrintable(yes), qPrintable(no));
    questions << text;
    return answerYes;
}

bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer patience;
    patience.start();
    while (!condition()) {
        if (patience.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
    return true;
}
