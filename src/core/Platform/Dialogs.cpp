/*
 * Routes the program's dialogs to whichever implementation is installed, and translates between
 * the program's filter text and Qt's. Dialogs() makes the choice anew on each call, so a
 * replacement takes effect at once; TOpenDialog::Execute goes through it too. The two installed
 * pointers are plain globals with no lock around them.
 */
#include "core/Platform/Dialogs.h"

#include "core/UnitBasic.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QString CaseInsensitivePattern(const QString& pattern) {
    QString out;
    for (const QChar c : pattern) {
        // Letters without two cases, like digits and signs, stay as they are: "*.mp4" becomes
        // "*.[mM][pP]4".
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
        else
            out += c;
    }
    return out;
}

// Before a window system is there (a program without windows, a test):
// messages go to the error output, pickers give nothing, nothing is shown.
class ConsoleDialogs final : public PlatformDialogs {
public:
    void showMessage(const QString& text, const QString& details) override {
        std::fprintf(stderr, "%s\n", qPrintable(details.isEmpty() ? text : text + u'\n' + details));
    }
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QStringList openFiles(QWidget*, const QString&, int&, bool, QString&) override { return {}; }
    QString pickFolder(QWidget*, const QString&) override { return {}; }
    void shellOpen(const QString&) override {}
    void showModal(QDialog&) override {}
    // Without a window system no one can answer: nothing is done.
    bool ask(const QString&, const QString&, const QString&) override { return false; }
    int choose(const QString&, const QStringList&, const QString&, bool&) override { return -1; }
};

// Neither pointer is ever deleted here: whoever installs dialogs keeps them alive until they are
// replaced.
PlatformDialogs* g_override = nullptr;
PlatformDialogs* g_platform = nullptr;

} // namespace

PlatformDialogs& Dialogs() {
    static ConsoleDialogs console;
    return g_override ? *g_override : g_platform ? *g_platform : console;
}

void SetPlatformDialogs(PlatformDialogs* dialogs) {
    g_platform = dialogs;
}

void SetDialogs(PlatformDialogs* dialogs) {
    g_override = dialogs;
}

// "Video|*.mov;*.mp4" becomes the single filter "Video (*.[mM][oO][vV] *.[mM][pP]4)".
QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Names and patterns alternate, hence the step of two; a last name without patterns after it
    // is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts.at(i + 1).split(u';', Qt::SkipEmptyParts)) {
            // "*.*" means every file, also one without a dot in its name.
            patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*")
                                                          : CaseInsensitivePattern(pattern));
        }
        filters << parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

int NameFilterIndex(const QStringList& filters, const QString& selected) {
    for (qsizetype i = 0; i < filters.size(); ++i) {
        // The second test compares only what stands before the first " (", which is the name that
        // QtNameFilters put there.
        if (filters[i] == selected || filters[i].section(QStringLiteral(" ("), 0, 0) == selected)
            return int(i) + 1;
    }
    return 0;
}

QString DialogCaption() {
    return ApplicationTitle.isEmpty() ? QCoreApplication::applicationName() : ApplicationTitle;
}

bool TOpenDialog::Execute(QWidget* owner) {
    // FilterIndex and LastFolder go by reference, so what the dialog leaves in them is where the
    // next call begins. Files is replaced even on a cancel, which empties it.
    Files = Dialogs().openFiles(owner, Filter, FilterIndex, AllowMultiSelect, LastFolder);
    return !Files.isEmpty();
}
