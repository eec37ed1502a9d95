// Whole libraries at once, without a window: "quorvane convert". The files
// under the paths given are sorted by what the converter says they are
// (Live Photo stills and movies paired by their content identifier, or by
// their name where one has none; Motion Photos by their content), each
// result is one converter run as the window runs it, several at a time,
// and the results go under the output folder, mirroring the paths' folders.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class LibraryTarget { MotionPhoto, LivePhoto, Gif };

struct LibraryOptions {
    LibraryTarget to = LibraryTarget::MotionPhoto;
    QString outputFolder; // "" for the program's output folder
    int jobs = 0;         // 0: as many as the machine's cores and memory allow
    bool replace = false;
    QStringList paths;
};

// The usage line, the whole help text, and what "--version" says.
QString LibraryUsage();
QString LibraryHelp();
QString VersionText();

// The options of "convert ARGS..." (the words after "convert"); nothing,
// with why in error, for a command line that is not one.
std::optional<LibraryOptions> ParseLibraryArguments(const QStringList& args, QString& error);

// A file of the library and what the converter says it is.
struct LibraryFile {
    QString path;
    QString kind;   // contract/LibraryContract.h: "still", "movie", "motion-photo", "other"
    QString id;     // its content identifier, "" when none
    QString mirror; // the folder its results go into, under the output folder
};

// The files under the paths, folders walked as "convert" walks them (no
// hidden files, no links to folders followed), each with what the
// converter at appPath says it is; false, with why in error, when the
// converter cannot be asked.
bool LibraryFilesOf(const QStringList& paths, const QString& appPath, QList<LibraryFile>& files,
                    QString& error);

// What of them the media list shows as rows, in order: every movie (a Live
// Photo pair's movie stands for the pair) and every Motion Photo.
QStringList MediaListRows(const QList<LibraryFile>& files);

// One result to make: the converter's command line, its source and outputs.
struct LibraryTask {
    QString source;
    QStringList outputs;
    QString line;
};

struct LibraryPlan {
    QList<LibraryTask> tasks;
    // Results that stand already, and are not made again without --replace.
    QList<LibraryTask> existing;
    // Files left alone, each with why: "IMG_1.jpg: a still without its movie".
    QStringList leftAlone;
};

// What the files become, for the target; appPath is the folder of the
// converter that runs the lines.
LibraryPlan PlanLibrary(const QList<LibraryFile>& files, const LibraryOptions& options,
                        const QString& appPath);

// The whole command: walks the paths, asks the converter, makes the
// results, and tells how it went (a progress line on a terminal; one line a
// result when standard output is not one; every failure a line on standard
// error). Returns the exit code: 0 when everything was made or stood
// already, 1 when anything failed.
int RunLibraryConversion(const LibraryOptions& options, const QString& appPath);
