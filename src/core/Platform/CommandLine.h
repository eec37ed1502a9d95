// Command lines as text, split by the Windows command-line rules into a
// program and its arguments, so that they start without a shell.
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
