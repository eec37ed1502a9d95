// Message boxes, file and folder pickers, modal windows and the shell's
// default action, in one place. Tests install their own PlatformDialogs so
// that nothing ever blocks on a modal dialog.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

class PlatformDialogs {
public:
    virtual ~PlatformDialogs() = default;
    // A plain message box: no icon, the application title, one OK button;
    // with details, those behind a "Show Details..." button.
    virtual void showMessage(const QString& text, const QString& details = {}) = 0;
    // An error box with the critical icon.
    virtual void showError(const QString& text) = 0;
    // The open-file dialog; an empty list when cancelled. filterIndex counts from 1
    // and is updated with the filter the user ended on; it opens in folder
    // ("": the working folder), which becomes the folder of the files picked.
    virtual QStringList openFiles(QWidget* parent, const QString& filter, int& filterIndex, bool multiSelect,
                                  QString& folder) = 0;
    // A folder chooser; an empty text when cancelled.
    virtual QString pickFolder(QWidget* parent, const QString& title) = 0;
    virtual void shellOpen(const QString& target) = 0;
    // Shows a window modally and returns when it closes.
    virtual void showModal(QDialog& dialog) = 0;
    // A question with two answers; whether the first (`yes`) was chosen.
    virtual bool ask(const QString& text, const QString& yes, const QString& no) = 0;
    // A question with several answers and, when rememberText is given, a box
    // to tick that the answer holds for the rest of the run; the answer's
    // index, or -1 when the question was closed unanswered.
    virtual int choose(const QString& text, const QStringList& answers, const QString& rememberText,
                       bool& remember) = 0;
};

// The dialogs in force: those a test set, else the platform's, else ones that
// write to the error output.
PlatformDialogs& Dialogs();
// Replaces the dialogs for tests; nullptr restores the platform's.
void SetDialogs(PlatformDialogs* dialogs);
// The platform's own dialogs, installed by the window system's layer.
void SetPlatformDialogs(PlatformDialogs* dialogs);

// Turns the open-file dialog's filter ("Name|*.a;*.b|...") into Qt's name filters.
// Patterns match extensions in either case, since phones write IMG_0001.MOV.
QStringList QtNameFilters(const QString& filter);
// Which of those filters (from 1) a file dialog's selected filter is: it
// gives the filter whole, or its name alone when it hides the patterns; 0
// when it is none of them.
int NameFilterIndex(const QStringList& filters, const QString& selected);

// The caption of message boxes: the application's title, or before the main
// window has set it (an error at start-up) the program's own name.
QString DialogCaption();

// The open-file dialog shared by the main window's pages.
struct TOpenDialog {
    QString Filter;
    int FilterIndex = 2;
    bool AllowMultiSelect = true;
    QStringList Files;
    // Where the dialog opens: the folder of the files last picked in this
    // run, as the system's dialog remembers it.
    QString LastFolder;
    // Shows the dialog; false when cancelled.
    bool Execute(QWidget* owner);
};
