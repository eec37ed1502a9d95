// The program's texts in the user's language, where it has them.
#pragma once

#include <QString>

class QCoreApplication;
class QLocale;

// The program's translation file for the locale (":/i18n/quorvane_de.qm" for
// de_AT too); empty when it has none, as for "C" and English.
QString TranslationFileFor(const QLocale& locale);

// Loads the program's translation for the user's locale and, with it, Qt's
// own (the buttons of message boxes and file dialogs). Where the program has
// no translation it loads nothing: the texts stay the English ones.
void InstallTranslations(QCoreApplication& app);
