/*
 * Shows message boxes, file and folder pickers and modal windows, and hands paths and addresses to
 * the desktop. Callers reach all this through Dialogs(), which returns the Qt implementation
 * unless SetDialogs() has put another object in its place. The file picker first turns the
 * caller's '|' separated filter into Qt's form with QtNameFilters().
 */
#include "Platform/Dialogs.h"

#include "UnitBasic.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

// Puts both cases of a letter in brackets, so "*.mp4" becomes "*.[mM][pP]4"; characters without
// case pass unchanged.
QString CaseInsensitivePattern(const QString& pattern) {
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
        else
            out += c;
    }
    return out;
}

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
    QStringList openFiles(QWidget* parent, const QString& filter, int& filterIndex,
                          bool multiSelect) override {
        QFileDialog dialog(parent);
        dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QStringList filters = QtNameFilters(filter);
        dialog.setNameFilters(filters);
        // filterIndex counts from 1; a value out of range leaves the dialog's own first choice.
        if (filterIndex >= 1 && filterIndex <= filters.size())
            dialog.selectNameFilter(filters.at(filterIndex - 1));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        // Back to counting from 1. A cancelled dialog has returned above and leaves the caller's
        // index alone.
        filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return dialog.selectedFiles();
    }
    QString pickFolder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    }
    void shellOpen(const QString& target) override {
        // An address such as "mailto:..." has a colon and goes out as a URL; text that starts with
        // '/' is a path even with a colon in it.
        const QUrl url =
            target.contains(u':') && !target.startsWith(u'/') ? QUrl(target) : QUrl::fromLocalFile(target);
        QDesktopServices::openUrl(url);
    }
    void showModal(QDialog& dialog) override { dialog.exec(); }
};

// Not owned, so the object must outlive its use here; null brings the Qt dialogs back.
PlatformDialogs* g_override = nullptr;

} // namespace

PlatformDialogs& Dialogs() {
    static RealDialogs real;
    return g_override ? *g_override : real;
}

void SetDialogs(PlatformDialogs* dialogs) {
    g_override = dialogs;
}

QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts go in pairs, name then patterns: "Live Photo|*.mov" gives "Live Photo
    // (*.[mM][oO][vV])". A last name without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts.at(i + 1).split(u';', Qt::SkipEmptyParts))
            patterns << CaseInsensitivePattern(pattern);
        filters << parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

QString DialogCaption() {
    return ApplicationTitle.isEmpty() ? QCoreApplication::applicationName() : ApplicationTitle;
}
