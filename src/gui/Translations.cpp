/*
 * Finds the program's translation for a locale among its built-in resources and installs it,
 * followed by Qt's own.
 */
#include "gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
bool LoadOwn(QTranslator& translator, const QLocale& locale) {
    return translator.load(locale, QStringLiteral("quorvane"), QStringLiteral("_"), QStringLiteral(":/i18n"));
}
} // namespace

QString TranslationFileFor(const QLocale& locale) {
    // Loaded only to learn which file matches; it is never installed.
    QTranslator translator;
    return LoadOwn(translator, locale) ? translator.filePath() : QString();
}

void InstallTranslations(QCoreApplication& app) {
    const QLocale locale;
    auto* own = new QTranslator(&app);
    // Without the program's own translation Qt's is not tried either, so that one window does not
    // mix two languages.
    if (!LoadOwn(*own, locale)) {
        delete own;
        return;
    }
    app.installTranslator(own);
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    else
        delete qt;
}
