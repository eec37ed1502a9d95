/*
 * Picks what a run does from its first word: print a text and exit, convert without windows, or
 * open the windowed program on the files named. Convert parses its words before it creates an
 * application or loads anything, so a mistyped command costs no start-up work. It exits with 2 for
 * words that do not parse and 1 for a start that fails or is asked to terminate; otherwise the
 * conversion's own result is the exit code.
 */
#include "core/LibraryConversion.h"
#include "core/StartupValues.h"
#include "core/UnitBasicLib.h"
#include "core/UnitInfo.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// "quorvane convert ...": the converter does the work, and no window (nor
// a display) is needed.
int Convert(int argc, char** argv, const QStringList& words) {
    QString error;
    const std::optional<LibraryOptions> options = ParseLibraryArguments(words, error);
    if (!options) {
        Print(stderr, QStringLiteral("quorvane convert: ") + error + u'\n' + LibraryUsage());
        return 2;
    }
    // Qt is shown the program's name alone, so it cannot take a later word as its own option.
    // QCoreApplication keeps a reference to this count, so the variable must outlive app.
    int qtArgc = argc > 0 ? 1 : 0;
    QCoreApplication app(qtArgc, argv);
    try {
        LoadStartupValues(GetAppPath());
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("quorvane: ") + QString::fromUtf8(e.what()) + u'\n');
        return 1;
    }
    if (TerminateRequested)
        return 1;
    return RunLibraryConversion(*options, GetAppPath());
}

} // namespace

int main(int argc, char** argv) {
    // The program takes no options of Qt's own (-reverse, -style, ...): only
    // the files to open, or one of its commands.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    if (!arguments.isEmpty()) {
        const QString& first = arguments.first();
        if (first == QStringLiteral("--help") || first == QStringLiteral("-h")) {
            Print(stdout, LibraryHelp());
            return 0;
        }
        if (first == QStringLiteral("--version")) {
            Print(stdout, VersionText());
            return 0;
        }
        // Only the first word is compared, so "convert" further along is treated as a file name.
        if (first == QStringLiteral("convert"))
            return Convert(argc, argv, arguments.mid(1));
    }
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    return RunProgram(GetAppPath(), FilesFromArguments(arguments, QDir::currentPath()));
}
