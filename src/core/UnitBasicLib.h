// Small helpers: the program folder, path parts, number text, the message box
// and the shell's default action.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The separator of joined paths; AppPath ends with it.
inline constexpr QChar PathDelim = u'/';

// The folder of the running executable, ending with PathDelim.
QString GetAppPath();

// The working folder: APPDATA + "/temp" when APPDATA is set and not empty,
// else the program's own cache folder (e.g. ~/.cache/quorvane), made if missing.
QString TempFolder();
// The output folder at start: APPDATA + "/" + the product's name when APPDATA
// is set, else the Pictures folder + "/" + the name (e.g. ~/Pictures/Quorvane).
QString DefaultOutputFolder(const QString& productName);
// Creates one folder level when it is missing; throws EInOutError when that fails.
void ForceFolder(const QString& path);

// Throws EInOutError when a picked file's name is no UTF-8 text: such a
// name reaches the program with its odd bytes replaced, and names no file.
void CheckNameIsText(const QString& path);

QString IncludeTrailingPathDelimiter(const QString& path);
// The text after the last separator.
QString ExtractFileName(const QString& path);
// Replaces the file name's extension (from its last full stop on), or appends one.
QString ChangeFileExt(const QString& path, const QString& ext);

// Encloses a path in double quotes so that the converter's command-line
// splitting gives it back as exactly one argument, whatever it holds. A path
// without double quotes or backslashes comes out as '"' + path + '"'.
QString QuotePath(const QString& path);

// Number text: the general format with at most 15 significant digits and the
// decimal separator of the default locale (7.5, -2.5, 3, 5E-5, 1.23456789012346E15).
QString FloatToStr(double value);
// Reads number text with the default locale's separator; throws EConvertError
// "'<text>' is not a valid floating point value" when it does not read.
double StrToFloat(const QString& text);

// A plain message box with the application title; details, when given,
// behind its "Show Details..." button.
void ShowMsg(const QString& text, const QString& details = {});

// Hands a folder, a web address or a mailto: address to the shell; the result is not checked.
void ShellOpen(const QString& target);
