/*
 * Implements the program's dialog interface with Qt's message boxes, file pickers and desktop
 * services. InstallQtDialogs registers one shared object, and callers reach it through Dialogs().
 * The calls that show a dialog block until the user has answered. The file picker also carries
 * state between calls: the caller's filter index and folder go in as the starting point and come
 * back updated.
 */
#include "gui/Platform/QtDialogs.h"

#include "core/Platform/Dialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

class RealDialogs final : public PlatformDialogs {
public:
    void showMessage(const QString& text, const QString& details) override {
        QMessageBox box(QMessageBox::NoIcon, DialogCaption(), text, QMessageBox::Ok);
        box.setDetailedText(details);
        box.exec();
    }
    void showError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, DialogCaption(), text, QMessageBox::Ok);
        box.exec();
    }
    bool ask(const QString& text, const QString& yes, const QString& no) override {
        QMessageBox box(QMessageBox::Question, DialogCaption(), text);
        QPushButton* first = box.addButton(yes, QMessageBox::AcceptRole);
        // The refusing button is the default, so Enter pressed at once does not agree; Escape also
        // lands on it through its reject role.
        box.setDefaultButton(box.addButton(no, QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == first;
    }
    QStringList openFiles(QWidget* parent, const QString& filter, int& filterIndex, bool multiSelect,
                          QString& folder) override {
        QFileDialog dialog(parent, QString(), folder);
        ConfigureOpenDialog(dialog, filter, filterIndex, multiSelect);
        const QStringList filters = dialog.nameFilters();
        // A cancelled dialog returns an empty list and leaves the caller's filterIndex and folder
        // as they were.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        // An index of 0 or less means no match, and the caller's old choice stays.
        if (const int chosen = NameFilterIndex(filters, dialog.selectedNameFilter()); chosen > 0)
            filterIndex = chosen;
        const QStringList files = dialog.selectedFiles();
        if (!files.isEmpty())
            folder = QFileInfo(files.first()).path();
        return files;
    }
    QString pickFolder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    }
    void shellOpen(const QString& target) override {
        // "mailto:someone" has a colon and is taken as a URL; "/tmp/a:b" starts with a slash and
        // stays a local path.
        const QUrl url =
            target.contains(u':') && !target.startsWith(u'/') ? QUrl(target) : QUrl::fromLocalFile(target);
        QDesktopServices::openUrl(url);
    }
    void showModal(QDialog& dialog) override { dialog.exec(); }
    int choose(const QString& text, const QStringList& answers, const QString& rememberText,
               bool& remember) override {
        QMessageBox box(QMessageBox::Question, DialogCaption(), text);
        QList<QAbstractButton*> buttons;
        for (const QString& answer : answers)
            buttons << box.addButton(answer,
                                     buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        QCheckBox* tick = rememberText.isEmpty() ? nullptr : new QCheckBox(rememberText);
        // The box takes ownership of the tick; a null one means no check box is shown.
        box.setCheckBox(tick);
        box.exec();
        remember = tick && tick->isChecked();
        // The result is the position in answers, 0 for the first, or -1 when the clicked button is
        // none of them.
        return int(buttons.indexOf(box.clickedButton()));
    }
};

} // namespace

void ConfigureOpenDialog(QFileDialog& dialog, const QString& filter, int filterIndex, bool multiSelect) {
    dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // The patterns match either case ([mM][oO][vV]); the user reads the names alone.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters.at(1); a value out of range leaves the
    // dialog's own selection.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
}

void InstallQtDialogs() {
    // Static, because the registered pointer is used long after this call returns.
    static RealDialogs real;
    SetPlatformDialogs(&real);
}
