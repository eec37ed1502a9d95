// Command lines as text: split by the Windows command-line rules, and started
// without a shell.
#pragma once

#include <QString>
#include <QStringList>

struct SplitCommand {
    QString program;
    QStringList arguments;
};

// Splits a command line by the Windows rules (blanks separate, double quotes
// group, backslashes escape a following quote). A line that begins with
// knownProgram takes that whole prefix as the program, blanks and all.
SplitCommand SplitCommandLine(const QString& line, const QString& knownProgram = {});

// Splits the arguments only.
QStringList SplitArguments(const QString& text);

// What a hidden start may add: a file that takes the program's error output,
// environment variables, and where to put the started process's id.
struct HiddenStart {
    QString errorFile;
    QStringList environment; // NAME=value entries added to the program's own
    qint64* pid = nullptr;
};

// Starts the command detached, with no shell and no console; false when it did not start.
bool StartHidden(const QString& line, const QString& knownProgram, const HiddenStart& options = {});
