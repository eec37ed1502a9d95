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

// Starts the command detached, with no shell and no console; false when it did not start.
bool StartHidden(const QString& line, const QString& knownProgram);
