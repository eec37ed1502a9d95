/*
 * Turns a command line into a program and an argument list in one pass over the characters.
 * SplitCommandLine settles the program first and leaves the rest to SplitArguments, which tracks
 * whether a token has begun and whether quotes are open.
 */
#include "core/Platform/CommandLine.h"

QStringList SplitArguments(const QString& text) {
    QStringList args;
    QString current;
    bool inToken = false;
    bool inQuotes = false;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            int count = 0;
            while (i < n && text.at(i) == u'\\') {
                ++count;
                ++i;
            }
            // Backslashes count in pairs only before a quote: three and a quote give one backslash
            // and a literal quote, two and a quote give one backslash and a quote that groups.
            if (i < n && text.at(i) == u'"') {
                current += QString(count / 2, u'\\');
                if (count % 2 == 1)
                    current += u'"';
                else
                    --i; // the quote itself toggles on the next pass
            } else {
                current += QString(count, u'\\');
                // The inner loop ended one past the run, so step back or the next character would
                // be skipped.
                --i;
            }
            inToken = true;
        } else if (c == u'"') {
            if (inQuotes && i + 1 < n && text.at(i + 1) == u'"') {
                current += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            // Set even when nothing was added, so that "" yields an empty argument.
            inToken = true;
        } else if ((c == u' ' || c == u'\t') && !inQuotes) {
            if (inToken)
                args << current;
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        args << current;
    return args;
}

SplitCommand SplitCommandLine(const QString& line, const QString& knownProgram) {
    if (!knownProgram.isEmpty() && line.startsWith(knownProgram))
        return {knownProgram, SplitArguments(line.mid(knownProgram.size()))};
    QStringList args = SplitArguments(line);
    if (args.isEmpty())
        return {};
    const QString program = args.takeFirst();
    return {program, args};
}
