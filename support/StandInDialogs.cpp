/*
 * Calls leave their arguments in public fields and are answered at once from other public fields,
 * so a caller sets the answers first, runs the code under test, then reads what was recorded. Only
 * showModal waits, handling events through WaitFor.
 */
#include "StandInDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QWindow>

#include <cstdio>

StandInDialogs::StandInDialogs(bool echo) : m_echo(echo) {
    SetDialogs(this);
}

StandInDialogs::~StandInDialogs() {
    // Passes null, not an earlier object, so the lifetimes of two of these should not overlap.
    SetDialogs(nullptr);
}

void StandInDialogs::showMessage(const QString& text, const QString& detailText) {
    if (m_echo)
        std::printf("message: %s\n", qPrintable(text));
    messages << text;
    details << detailText;
}

void StandInDialogs::showError(const QString& text) {
    if (m_echo)
        std::printf("error: %s\n", qPrintable(text));
    errors << text;
}

QStringList StandInDialogs::openFiles(QWidget*, const QString& filter, int& filterIndex, bool multiSelect,
                                      QString& folder) {
    // Recorded before filterIndex and folder are overwritten below, so these hold what the caller
    // passed in.
    lastFilter = filter;
    lastFilterIndex = filterIndex;
    lastMultiSelect = multiSelect;
    lastFolder = folder;
    // No files acts as a cancelled dialog: filterIndex and folder stay as they were.
    if (filesToOpen.isEmpty())
        return {};
    if (filterToPick > 0)
        filterIndex = filterToPick;
    folder = QFileInfo(filesToOpen.first()).path();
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
    // The result is ignored: a window not exposed within a minute still goes to onModal.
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

int StandInDialogs::choose(const QString& text, const QStringList& answers, const QString&, bool& remember) {
    if (m_echo)
        std::printf("choice: %s [%s]\n", qPrintable(text), qPrintable(answers.join(QStringLiteral("] ["))));
    choices << text;
    // Answers are taken from the front until one is left, which then repeats: {2, 0} gives 2, 0,
    // 0. An empty list gives -1.
    const int answer = choiceAnswers.size() > 1 ? choiceAnswers.takeFirst() : choiceAnswers.value(0, -1);
    remember = rememberAnswer;
    return answer;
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
    // Handles what was still queued when the condition came true.
    QCoreApplication::processEvents();
    return true;
}
