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
    // A plain message box: no icon, the application title, one OK button.
    virtual void showMessage(const QString& text) = 0;
    // An error box with the critical icon.
    virtual void showError(const QString& text) = 0;
    // The open-file dialog; an empty list when cancelled. filterIndex counts from 1
    // and is updated with the filter the user ended on.
    virtual QStringList openFiles(QWidget* parent, const QString& filter, int& filterIndex,
                                  bool multiSelect) = 0;
    // A folder chooser; an empty text when cancelled.
    virtual QString pickFolder(QWidget* parent, const QString& title) = 0;
    virtual void shellOpen(const QString& target) = 0;
    // Shows a window modally and returns when it closes.
    virtual void showModal(QDialog& dialog) = 0;
    // A question with two answers; whether the first (`yes`) was chosen.
    virtual bool ask(const QString& text, const QString& yes, const QString& no) = 0;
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

// The caption of message boxes: the application's title, or before the main
// window has set it (an error at start-up) the program's own name.
QString DialogCaption();

// The open-file dialog shared by the main window's pages.
struct TOpenDialog {
    QString Filter;
    int FilterIndex = 2;
    bool AllowMultiSelect = true;
    QStringList Files;
    // Shows the dialog; false when cancelled.
    bool Execute(QWidget* owner);
};
