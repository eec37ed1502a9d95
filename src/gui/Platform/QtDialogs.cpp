#include "gui/Platform/QtDialogs.h"

#include "core/Platform/Dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

class RealDialogs final : public PlatformDialogs {
public:
    void showMessage(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, DialogCaption(), text, QMessageBox::Ok);
        box.exec();
    }
    void showError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, DialogCaption(), text, QMessageBox::Ok);
        box.exec();
    }
    bool ask(const QString& text, const QString& yes, const QString& no) override {
        QMessageBox box(QMessageBox::Question, DialogCaption(), text);
        QPushButton* first = box.addButton(yes, QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(no, QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == first;
    }
    QStringList openFiles(QWidget* parent, const QString& filter, int& filterIndex,
                          bool multiSelect) override {
        QFileDialog dialog(parent);
        ConfigureOpenDialog(dialog, filter, filterIndex, multiSelect);
        const QStringList filters = dialog.nameFilters();
        if (dialog.exec() != QDialog::Accepted)
            return {};
        filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return dialog.selectedFiles();
    }
    QString pickFolder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    }
    void shellOpen(const QString& target) override {
        const QUrl url =
            target.contains(u':') && !target.startsWith(u'/') ? QUrl(target) : QUrl::fromLocalFile(target);
        QDesktopServices::openUrl(url);
    }
    void showModal(QDialog& dialog) override { dialog.exec(); }
};

} // namespace

void ConfigureOpenDialog(QFileDialog& dialog, const QString& filter, int filterIndex, bool multiSelect) {
    dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // The patterns match either case ([mM][oO][vV]); the user reads the names alone.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
}

void InstallQtDialogs() {
    static RealDialogs real;
    SetPlatformDialogs(&real);
}
