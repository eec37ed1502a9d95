// A stand-in for the dialogs, for the tests, the benchmarks and the tour: it
// records every message, answers the pickers with canned values, and shows a
// modal window only until it is on the screen. Nothing ever blocks.
#pragma once

#include "core/Platform/Dialogs.h"

#include <QStringList>

#include <functional>

class StandInDialogs : public PlatformDialogs {
public:
    // Installs itself for as long as it lives; echo also prints what it is asked.
    explicit StandInDialogs(bool echo = false);
    ~StandInDialogs() override;
    StandInDialogs(const StandInDialogs&) = delete;
    StandInDialogs& operator=(const StandInDialogs&) = delete;

    void showMessage(const QString& text, const QString& details = {}) override;
    void showError(const QString& text) override;
    QStringList openFiles(QWidget*, const QString& filter, int& filterIndex, bool multiSelect,
                          QString& folder) override;
    QString pickFolder(QWidget*, const QString& title) override;
    void shellOpen(const QString& target) override;
    // Shows the window, waits until it is on the screen, runs onModal, and
    // closes the window if it is still open.
    void showModal(QDialog& dialog) override;
    // Records the question and gives the answer set in answerYes.
    bool ask(const QString& text, const QString& yes, const QString& no) override;
    // Records the question and gives the next of choiceAnswers (then the
    // last again), ticking the box as rememberAnswer says.
    int choose(const QString& text, const QStringList& answers, const QString& rememberText,
               bool& remember) override;

    QStringList messages;
    QStringList details; // of each message, "" for none
    QStringList choices;
    QList<int> choiceAnswers = {0}; // the first answer: "Replace" where the program asks that
    bool rememberAnswer = false;
    QStringList questions;
    bool answerYes = false;
    QStringList errors;
    QStringList opened;
    QStringList filesToOpen;
    QString folderToPick;
    QString lastFilter;
    int lastFilterIndex = 0;
    QString lastFolder; // where the dialog was opened
    // What the dialog's user ends on, when set: the filter, and the folder
    // of the files (else the first file's).
    int filterToPick = 0;
    bool lastMultiSelect = false;
    QString lastPickTitle;
    int modalShown = 0;
    std::function<void(QDialog&)> onModal;

private:
    bool m_echo;
};

// Handles events until the condition holds (true) or a minute has gone by (false).
bool WaitFor(const std::function<bool()>& condition);
