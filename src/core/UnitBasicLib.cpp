/*
 * Gathers path, number-text and shell helpers as free functions. Folder lookups prefer APPDATA and
 * fall back to the desktop's standard locations. The folder, name and number checks report trouble
 * by throwing with a translated message, so a caller has no result to test. FloatToStr and
 * StrToFloat both take the decimal separator from the default locale, so what one writes for a
 * finite number the other reads while that locale stays the same.
 */
#include "core/UnitBasicLib.h"

#include "core/Basic/Errors.h"
#include "core/Platform/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

QString GetAppPath() {
    return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

namespace {
// APPDATA when it is set and not empty.
QString AppData() {
    return qEnvironmentVariable("APPDATA");
}
} // namespace

QString TempFolder() {
    if (!AppData().isEmpty())
        return AppData() + PathDelim + QStringLiteral("temp");
    // The program's own cache folder, made on first use: a shared name like
    // "temp" would let the program delete another program's files.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quorvane");
    QDir().mkpath(folder);
    return folder;
}

QString DefaultOutputFolder(const QString& productName) {
    if (!AppData().isEmpty())
        return AppData() + PathDelim + productName;
    // Where Linux users keep pictures, e.g. ~/Pictures/Quorvane; its parent is
    // made on first use, as a new account may not have it yet.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QDir().mkpath(pictures);
    return pictures + PathDelim + productName;
}

// The parent folder must exist already, as mkdir makes a single level. An existing folder has to
// return early because mkdir reports failure for it.
void ForceFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkdir(path))
        throw EInOutError(
            QCoreApplication::translate("Messages", "Cannot create the folder \"%1\".").arg(path));
}

// The replacement character is also a legal character in a name, so a file that really carries it
// is found on disk and passes.
void CheckNameIsText(const QString& path) {
    if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path))
        throw EInOutError(
            QCoreApplication::translate("Messages", "The name of \"%1\" is not UTF-8 text, so the converter "
                                                    "cannot be given it. Rename the file and try again.")
                .arg(path));
}

QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(PathDelim) ? path : path + PathDelim;
}

QString ExtractFileName(const QString& path) {
    return path.mid(path.lastIndexOf(PathDelim) + 1);
}

QString ChangeFileExt(const QString& path, const QString& ext) {
    const int nameStart = int(path.lastIndexOf(PathDelim)) + 1;
    // A full stop before nameStart belongs to a folder: in "/a.b/clip" it is at 2 and the name
    // starts at 5, so the extension is appended.
    const int dot = int(path.lastIndexOf(u'.'));
    return (dot >= nameStart ? path.left(dot) : path) + ext;
}

QString QuotePath(const QString& path) {
    QString out(u'"');
    int backslashes = 0;
    for (const QChar c : path) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known, since they are special just
        // before a double quote. There they are doubled and one more escapes the quote: one
        // backslash and a quote become three backslashes and a quote.
        if (c == u'"')
            out += QString(2 * backslashes + 1, u'\\') + u'"';
        else
            out += QString(backslashes, u'\\') + c;
        backslashes = 0;
    }
    // Backslashes at the end are doubled, or the last would escape the closing quote.
    out += QString(2 * backslashes, u'\\') + u'"';
    return out;
}

QString FloatToStr(double value) {
    // The 'g' form with 15 digits switches to the exponent exactly where the
    // general format does: below 0.0001 and from 16 digits before the separator on.
    QString text = QString::number(value, 'g', 15);
    const int e = int(text.indexOf(u'e'));
    if (e >= 0) {
        // Reading the exponent as a number drops its plus sign and leading zeros: "5e-05" becomes
        // "5E-5".
        const int exponent = text.mid(e + 1).toInt();
        text = text.left(e) + u'E' + QString::number(exponent);
    }
    return text.replace(u'.', QLocale().decimalPoint());
}

double StrToFloat(const QString& text) {
    const QString sep = QRegularExpression::escape(QLocale().decimalPoint());
    static thread_local QString cachedSep;
    static thread_local QRegularExpression pattern;
    // The pattern is rebuilt when the separator changes; each thread has its own copy, so no lock
    // is needed.
    if (cachedSep != sep) {
        cachedSep = sep;
        pattern = QRegularExpression(
            QStringLiteral("^ *([+-]?(?:\\d+(?:%1\\d*)?|%1\\d+)(?:[eE][+-]?\\d+)?) *$").arg(sep));
    }
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        throw EConvertError(
            QCoreApplication::translate("Messages", "'%1' is not a valid floating point value").arg(text));
    QString number = match.captured(1);
    number.replace(QLocale().decimalPoint(), QStringLiteral("."));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    // Text can fit the pattern and still lie outside a double's range, such as 1E999.
    if (!ok)
        throw EConvertError(
            QCoreApplication::translate("Messages", "'%1' is not a valid floating point value").arg(text));
    return value;
}

void ShowMsg(const QString& text, const QString& details) {
    Dialogs().showMessage(text, details);
}

void ShellOpen(const QString& target) {
    Dialogs().shellOpen(target);
}
