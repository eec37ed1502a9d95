/*
 * Turns folders of photos and movies into Motion Photos, Live Photo pairs or GIFs from the command
 * line. Walk collects the files with the folder each one's results go to, Identify asks the
 * converter for their kinds and identifiers, and PlanLibrary matches stills with movies and writes
 * one converter line per task. RunTasks then shares the tasks out among worker threads, which
 * report to one locked Progress. The order matters: planning needs the kinds, and result names are
 * settled in one thread before any worker starts. LibraryFilesOf uses the first two steps alone.
 */
#include "core/LibraryConversion.h"

#include "core/Commands.h"
#include "core/ConverterJob.h"
#include "core/Platform/CommandLine.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"

#include "contract/LibraryContract.h"
#include "contract/WorkFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// How many files one question to the converter names.
constexpr int IdentifyBatch = 200;
// What one conversion may take of the machine's memory: an iPhone's
// 1440x1920 movie made H.264 takes about 800 MB (x264's lookahead holds 40
// frames), with its share of the cores.
constexpr qint64 MemoryPerJob = qint64(800) << 20;

// The flush is needed because the progress line ends without a newline and would otherwise sit in
// the buffer; it also keeps stdout and stderr in step on one terminal.
void Say(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// What the machine has free, from the kernel's own estimate; 0 when unknown.
qint64 AvailableMemory() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        // The label is 13 characters long and the kernel counts in units of 1024 bytes:
        // "MemAvailable:  2000000 kB" gives 2000000 * 1024 = 2048000000.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// One job per core, cut down to what memory holds: with 8 cores and 3 GiB available, 3072 MiB /
// 800 MiB gives 3 jobs. Less than 800 MiB gives 0, which the clamp raises to 1; the max above it
// keeps the clamp's upper bound from falling below its lower one. Unknown memory leaves the core
// count as it is.
int DefaultJobs() {
    int jobs = std::max(1, QThread::idealThreadCount());
    if (const qint64 memory = AvailableMemory(); memory > 0)
        jobs = int(std::clamp<qint64>(memory / MemoryPerJob, 1, jobs));
    return jobs;
}

// A name without its last extension, and without the ".MP" a Motion Photo's
// name carries before it ("PXL_20240101_120000000.MP.jpg").
QString BaseName(const QString& path, bool motionPhoto) {
    QString base = QFileInfo(path).completeBaseName();
    // ".MV" goes the same way as ".MP", in either case; both are three characters, which is what
    // chop(3) relies on.
    if (motionPhoto && (base.endsWith(QStringLiteral(".MP"), Qt::CaseInsensitive) ||
                        base.endsWith(QStringLiteral(".MV"), Qt::CaseInsensitive)))
        base.chop(3);
    return base;
}

// The files under the paths, in order, each with the folder its results go
// into: a folder's own name and its folders below it, under the output
// folder; a file named alone goes straight into it. Hidden files (a
// converter's staged ones among them) and the output folder's own files are
// left out, and links to folders are not followed.
QList<LibraryFile> Walk(const QStringList& paths, const QString& outputFolder, QStringList& unreadable) {
    QList<LibraryFile> files;
    // This is empty when the output folder does not exist or none was given, and then nothing is
    // skipped below.
    const QString outputs = QFileInfo(outputFolder).canonicalFilePath();
    // Results of an output folder inside a folder walked are no sources;
    // an output folder that holds the folder walked holds its sources too.
    QString skipped;
    // The slash in the comparison keeps a neighbour out of it: with "/pics/out" skipped,
    // "/pics/out2/a.jpg" is still a source.
    const auto insideOutputs = [&](const QString& canonical) {
        return !skipped.isEmpty() && (canonical == skipped || canonical.startsWith(skipped + u'/'));
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            unreadable << path + QStringLiteral(": no such file or folder");
            continue;
        }
        // A file named outright passes none of the filters for hidden names and outputs below. Its
        // kind and identifier stay empty until Identify fills them in.
        if (!info.isDir()) {
            files.append({info.absoluteFilePath(), {}, {}, outputFolder});
            continue;
        }
        // Links are resolved here so that root and outputs can be compared as text; the mirrored
        // folder therefore carries the name of the link's target, not the link's own.
        const QString root = info.canonicalFilePath();
        skipped = !outputs.isEmpty() && outputs.startsWith(root + u'/') ? outputs : QString();
        const QString name = root == u'/' ? QString() : QFileInfo(root).fileName();
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QFileInfo f(file);
            if (f.fileName().startsWith(u'.') || insideOutputs(f.canonicalFilePath()))
                continue;
            // Hidden folders below it too (a folder given may itself be one).
            const QString below = QDir(root).relativeFilePath(f.absolutePath());
            // The path of the root itself is ".", which must not count as hidden. This test
            // catches a hidden first folder (".cache/x"), the next one a hidden folder further
            // down ("a/.cache").
            if (below.startsWith(u'.') && below != u'.')
                continue;
            if (below.contains(QStringLiteral("/.")))
                continue;
            found << file;
        }
        // The iterator promises no order. Sorting makes the plan repeatable, which matters because
        // the first of several equal names gets the plain result name and the later ones a number.
        std::sort(found.begin(), found.end());
        for (const QString& file : found) {
            const QString folder = QDir(root).relativeFilePath(QFileInfo(file).absolutePath());
            // For the folder "/home/Pics" and the output folder "/out", "/home/Pics/2024/a.jpg"
            // gets "/out/Pics/2024". The relative folder "." adds nothing, so files directly in it
            // get "/out/Pics".
            QString mirror = outputFolder;
            if (!name.isEmpty())
                mirror += u'/' + name;
            if (folder != u'.')
                mirror += u'/' + folder;
            files.append({file, {}, {}, mirror});
        }
    }
    return files;
}

// Asks the converter what each file is; false, with why, when it cannot be
// asked.
bool Identify(QList<LibraryFile>& files, const QString& appPath, QString& error) {
    // Batches keep the argument list bounded: 450 files make three runs of 200, 200 and 50. A run
    // that fails ends the whole question, and the files from that batch on are left without a
    // kind.
    for (qsizetype from = 0; from < files.size(); from += IdentifyBatch) {
        const qsizetype count = std::min<qsizetype>(IdentifyBatch, files.size() - from);
        QStringList args{QString::fromLatin1(quorvane::IdentifyVerb)};
        for (qsizetype i = 0; i < count; ++i)
            args << files[from + i].path;
        QProcess converter;
        converter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        converter.start(appPath + ConverterName, args);
        // waitForFinished also returns false when the program could not be started, so a missing
        // converter ends up here too.
        if (!converter.waitForFinished(-1) || converter.exitStatus() != QProcess::NormalExit ||
            converter.exitCode() != 0) {
            error = QStringLiteral("the converter %1 could not be run: %2")
                        .arg(appPath + ConverterName, converter.errorString());
            return false;
        }
        // Answers are matched to files by position alone: line i belongs to the i-th path of this
        // batch, so the converter must print one line per path, in order. A line that is absent or
        // is not exactly two words makes its file one of the other kind, without an identifier.
        const QList<QByteArray> lines = converter.readAllStandardOutput().split('\n');
        for (qsizetype i = 0; i < count; ++i) {
            LibraryFile& file = files[from + i];
            const QList<QByteArray> words = i < lines.size() ? lines[i].split(' ') : QList<QByteArray>();
            file.kind =
                words.size() == 2 ? QString::fromLatin1(words[0]) : QString::fromLatin1(quorvane::OtherKind);
            file.id = words.size() == 2 && words[1] != quorvane::NoIdentifier ? QString::fromLatin1(words[1])
                                                                              : QString();
        }
    }
    return true;
}

// Where a result goes: its name in its folder, " (2)" and on where a result
// planned before took it.
QString ResultPath(const QString& folder, const QString& name, const QString& extension,
                   QSet<QString>& taken) {
    // Only names taken in this plan are avoided, not files on the disk. That way a second run over
    // the same sources arrives at the same names and finds its results standing, instead of
    // numbering new ones beside them. Two sources named "a" in one folder give "a.gif" and "a
    // (2).gif".
    QString path = folder + u'/' + name + extension;
    for (int n = 2; taken.contains(path); ++n)
        path = folder + u'/' + name + QStringLiteral(" (%1)").arg(n) + extension;
    taken.insert(path);
    return path;
}

// What runs the tasks, each on one worker of its own at a time.
class Progress {
public:
    // The clock starts here, so the object should be made just before the tasks run; time spent
    // earlier would spoil the estimate.
    Progress(int total, bool terminal) : m_total(total), m_terminal(terminal) { m_clock.start(); }

    // Called from the worker threads. The lock covers the writing as well as the counts, so that
    // lines of two workers do not mix; each call needs a matching ended() with the same source.
    void started(const QString& source) {
        QMutexLocker lock(&m_mutex);
        m_running << source;
        show();
    }
    void ended(const QString& source, const QStringList& made, const QString& failure) {
        QMutexLocker lock(&m_mutex);
        // The same path can be at work twice when it was named twice, so a single entry goes.
        m_running.removeOne(source);
        ++m_done;
        // Returns to the start of the line and erases it, so that a failure is not written onto
        // the end of the progress text.
        if (m_terminal)
            Say(stdout, QStringLiteral("\r\033[K"));
        if (!failure.isEmpty()) {
            ++m_failed;
            Say(stderr, source + QStringLiteral(": ") + failure + u'\n');
        } else if (!m_terminal) {
            for (const QString& file : made)
                Say(stdout, file + u'\n');
        }
        show();
    }
    // Read without the lock, so meant for after RunTasks has returned, when no worker is left to
    // change it.
    int failed() const { return m_failed; }
    int done() const { return m_done; }
    void finish() {
        if (m_terminal)
            Say(stdout, QStringLiteral("\r\033[K"));
    }

private:
    // One line on a terminal: done/total, the file at work, the time left.
    void show() {
        // Must be called with the lock held; it does not take it itself, since the mutex is not
        // recursive. After the last task nothing is drawn.
        if (!m_terminal || m_done >= m_total)
            return;
        QString left;
        if (m_done > 0) {
            // The average time per finished task, carried over to the rest: 60 s for 3 of 12 gives
            // 60 * 9 / 3 = 180, shown as "3:00". The check for m_done above keeps this from
            // dividing by zero.
            const qint64 seconds = m_clock.elapsed() / 1000 * (m_total - m_done) / m_done;
            left =
                QStringLiteral(", about %1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
        }
        // Several files can be at work; the one started last is shown.
        const QString file = m_running.isEmpty() ? QString() : QFileInfo(m_running.last()).fileName();
        Say(stdout, QStringLiteral("\r\033[K%1/%2 %3%4").arg(m_done).arg(m_total).arg(file, left));
    }

    QMutex m_mutex;
    QElapsedTimer m_clock;
    QStringList m_running;
    int m_total;
    int m_done = 0;
    int m_failed = 0;
    bool m_terminal;
};

// Runs the tasks on that many workers, each a converter job of its own in
// a working folder of its own, as the window runs one.
void RunTasks(const QList<LibraryTask>& tasks, int jobs, const QString& appPath, Progress& progress) {
    // The workers' shared queue: next++ hands out each index once, and a worker ends when its
    // index is past the last task. A slow task therefore holds up one worker and not the others.
    std::atomic<qsizetype> next{0};
    const QString converter = appPath + ConverterName;
    QList<QThread*> workers;
    for (int w = 0; w < std::min<qsizetype>(jobs, tasks.size()); ++w) {
        // The captures are references to this function's locals and parameters, which is valid
        // only because every worker is waited for before the function returns.
        workers << QThread::create([&] {
            // A working folder of its own: no two converters, nor two
            // programs, share one.
            QDir().mkpath(TempFolder());
            // The job must be declared after the folder, so that it is destroyed first, before the
            // folder is removed with its logs. Both are made inside the thread, so the job's
            // timers and event loop run here too.
            QTemporaryDir work(TempFolder() + PathDelim + QStringLiteral("convert-XXXXXX"));
            ConverterJob job(converter, work.path());
            for (qsizetype i = next++; i < tasks.size(); i = next++) {
                const LibraryTask& task = tasks[i];
                progress.started(task.source);
                QString failure;
                for (const QString& output : task.outputs) {
                    // A folder that cannot be made counts as the task's failure; the converter is
                    // then not started, but ended() is still reached, so the totals add up.
                    if (!QDir().mkpath(QFileInfo(output).absolutePath()))
                        failure =
                            QStringLiteral("cannot make the folder ") + QFileInfo(output).absolutePath();
                }
                if (failure.isEmpty()) {
                    // One line makes them all; each is checked after it.
                    QList<ConverterTask> lines{{task.line, task.outputs.first(), true}};
                    // The verdict speaks for the first output alone, which must be a new file at
                    // its path. Further outputs, a Live Photo's still, are looked for below.
                    // PlanLibrary gives every task at least one output, which first() needs.
                    if (job.run(lines) != ConverterJob::Verdict::Made) {
                        // The job was given a single task, so its number is 0. The log is
                        // overwritten by the next run, so the reason has to be fetched now.
                        failure = job.reason(0);
                        if (failure.isEmpty())
                            failure = QStringLiteral("the converter made nothing");
                    }
                    for (const QString& output : task.outputs) {
                        if (failure.isEmpty() && !QFileInfo::exists(output))
                            failure = QStringLiteral("the converter did not make ") + output;
                    }
                }
                progress.ended(task.source, failure.isEmpty() ? task.outputs : QStringList(), failure);
            }
        });
        workers.last()->start();
    }
    for (QThread* worker : workers) {
        worker->wait();
        delete worker;
    }
}

} // namespace

// For callers that only want to know what the files are: no output folder is given, so none is
// skipped and the mirror folders mean nothing. Paths that do not exist are dropped without a word;
// false means the converter could not be asked.
bool LibraryFilesOf(const QStringList& paths, const QString& appPath, QList<LibraryFile>& files,
                    QString& error) {
    QStringList unreadable;
    files = Walk(paths, QString(), unreadable);
    return Identify(files, appPath, error);
}

// Stills are left out, so a Live Photo pair appears once, by its movie.
QStringList MediaListRows(const QList<LibraryFile>& files) {
    QStringList rows;
    for (const LibraryFile& f : files) {
        if (f.kind == QLatin1String(quorvane::MovieKind) ||
            f.kind == QLatin1String(quorvane::MotionPhotoKind))
            rows << f.path;
    }
    return rows;
}

QString LibraryUsage() {
    return QStringLiteral(
        "usage: quorvane convert --to motion-photo|live-photo|gif [-o DIR] [-j N] [--replace] PATH...\n");
}

// The literals are joined by the preprocessor's rules, so QUORVANE_VERSION must be defined as a
// quoted string.
QString VersionText() {
    return QStringLiteral("quorvane " QUORVANE_VERSION "\n");
}

// The options told here, and in LibraryUsage, are parsed in ParseLibraryArguments; a change to one
// needs the others.
QString LibraryHelp() {
    return QStringLiteral("usage: quorvane [FILE...]\n"
                          "       quorvane convert --to motion-photo|live-photo|gif [-o DIR] [-j N] "
                          "[--replace] PATH...\n"
                          "       quorvane --help | --version\n"
                          "\n"
                          "Without a command, opens the window with the files given.\n"
                          "\n"
                          "convert: makes every file under the PATHs (folders are walked) into:\n"
                          "  motion-photo  each Live Photo pair (still and movie) into NAME.MP.jpg\n"
                          "  live-photo    each Motion Photo into NAME.mov and NAME.jpg\n"
                          "  gif           each movie (a pair's, a Motion Photo's) into NAME.gif\n"
                          "  -o DIR        where the results go, mirroring the PATHs' folders\n"
                          "                (default: the program's output folder)\n"
                          "  -j N          conversions at once (default: as the cores and memory allow)\n"
                          "  --replace     make results that stand already again\n"
                          "Sources are never written. Exit status: 0 when every result was made or\n"
                          "stood already, 1 when any failed, 2 on bad usage.\n");
}

std::optional<LibraryOptions> ParseLibraryArguments(const QStringList& args, QString& error) {
    LibraryOptions options;
    bool target = false;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves the loop's index past the value, so the value is not read as an argument again. It
        // takes the next word whatever it looks like, a leading dash included.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return args[++i];
        };
        // A lone "-" is a path, and so is everything after "--": "-- -j" names a file called "-j".
        if (optionsEnd || !a.startsWith(u'-') || a == u'-') {
            options.paths << a;
        } else if (a == QStringLiteral("--")) {
            optionsEnd = true;
        } else if (a == QStringLiteral("--to")) {
            const std::optional<QString> to = value();
            if (!to)
                return std::nullopt;
            if (*to == QStringLiteral("motion-photo"))
                options.to = LibraryTarget::MotionPhoto;
            else if (*to == QStringLiteral("live-photo"))
                options.to = LibraryTarget::LivePhoto;
            else if (*to == QStringLiteral("gif"))
                options.to = LibraryTarget::Gif;
            else {
                error = QStringLiteral("--to takes motion-photo, live-photo or gif, not ") + *to;
                return std::nullopt;
            }
            target = true;
        } else if (a == QStringLiteral("-o")) {
            const std::optional<QString> folder = value();
            if (!folder)
                return std::nullopt;
            options.outputFolder = *folder;
        } else if (a == QStringLiteral("-j")) {
            const std::optional<QString> jobs = value();
            if (!jobs)
                return std::nullopt;
            bool number = false;
            options.jobs = jobs->toInt(&number);
            // Zero is refused here because RunLibraryConversion reads zero or less as "not given"
            // and picks a number itself.
            if (!number || options.jobs < 1 || options.jobs > 256) {
                error = QStringLiteral("-j takes a number of conversions from 1 to 256, not ") + *jobs;
                return std::nullopt;
            }
        } else if (a == QStringLiteral("--replace")) {
            options.replace = true;
        } else {
            error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        }
    }
    // Checked after the loop, so that options and paths may come in any order.
    if (!target) {
        error = QStringLiteral("--to is missing");
        return std::nullopt;
    }
    if (options.paths.isEmpty()) {
        error = QStringLiteral("no PATH to convert");
        return std::nullopt;
    }
    return options;
}

// Decides everything and runs nothing; the disk is only asked whether results already stand.
LibraryPlan PlanLibrary(const QList<LibraryFile>& files, const LibraryOptions& options,
                        const QString& appPath) {
    LibraryPlan plan;
    QSet<QString> taken;
    const auto add = [&](LibraryTask task) {
        // One standing output is enough to keep the whole task from running: if "a.mov" stands and
        // "a.jpg" does not, the pair counts as existing unless replacing was asked for.
        const bool stands = std::any_of(task.outputs.begin(), task.outputs.end(),
                                        [](const QString& out) { return QFileInfo::exists(out); });
        if (stands && !options.replace)
            plan.existing.append(std::move(task));
        else
            plan.tasks.append(std::move(task));
    };
    const auto folderOf = [](const LibraryFile& f) { return QFileInfo(f.path).absolutePath(); };

    // Each still with its movie: the one of its identifier, or where either
    // has none, the one of its name in its folder.
    QHash<QString, qsizetype> movieOfId;
    QHash<QString, qsizetype> movieOfName;
    // The base name is compared without regard to case, so "IMG_1.HEIC" finds "img_1.mov"; the
    // folder must match exactly.
    const auto nameKey = [&](const LibraryFile& f) {
        return folderOf(f) + u'/' + BaseName(f.path, false).toLower();
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (files[i].kind != QLatin1String(quorvane::MovieKind))
            continue;
        // Where several movies share an identifier or a name, the first in the list keeps it.
        if (!files[i].id.isEmpty() && !movieOfId.contains(files[i].id))
            movieOfId.insert(files[i].id, i);
        if (!movieOfName.contains(nameKey(files[i])))
            movieOfName.insert(nameKey(files[i]), i);
    }
    QHash<qsizetype, qsizetype> stillOfMovie;
    QList<QPair<qsizetype, qsizetype>> pairs;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const LibraryFile& still = files[i];
        if (still.kind != QLatin1String(quorvane::StillKind))
            continue;
        qsizetype movie = -1;
        if (!still.id.isEmpty())
            movie = movieOfId.value(still.id, -1);
        // The name decides only if at least one side has no identifier. A still and a movie of the
        // same name with two different identifiers belong to different photos and stay apart.
        if (movie < 0) {
            const qsizetype named = movieOfName.value(nameKey(still), -1);
            if (named >= 0 && (still.id.isEmpty() || files[named].id.isEmpty()))
                movie = named;
        }
        // One movie can serve several stills: "IMG_1.HEIC" and "IMG_1.JPG" beside "IMG_1.mov" make
        // two pairs, with the results "IMG_1.MP.jpg" and "IMG_1 (2).MP.jpg".
        if (movie >= 0) {
            pairs.append({i, movie});
            stillOfMovie.insert(movie, i);
        } else if (options.to == LibraryTarget::MotionPhoto) {
            plan.leftAlone << still.path + QStringLiteral(": a still without its movie");
        }
    }

    switch (options.to) {
    case LibraryTarget::MotionPhoto:
        // The still gives the result its name and folder; a movie matched by identifier may lie
        // elsewhere.
        for (const auto& [still, movie] : pairs) {
            const LibraryFile& s = files[still];
            const QString out =
                ResultPath(s.mirror, BaseName(s.path, false), QStringLiteral(".MP.jpg"), taken);
            add({s.path,
                 {out},
                 appPath + ConverterName + QStringLiteral(" --motion-photo ") + QuotePath(s.path) + u' ' +
                     QuotePath(files[movie].path) + u' ' + QuotePath(out)});
        }
        // A movie without an identifier is taken for an ordinary one and passed over silently.
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files[i].kind == QLatin1String(quorvane::MovieKind) && !files[i].id.isEmpty() &&
                !stillOfMovie.contains(i))
                plan.leftAlone << files[i].path + QStringLiteral(": a Live Photo movie without its still");
        }
        break;
    case LibraryTarget::LivePhoto:
        for (const LibraryFile& f : files) {
            if (f.kind != QLatin1String(quorvane::MotionPhotoKind))
                continue;
            const QString base = BaseName(f.path, true);
            const QString clip = ResultPath(f.mirror, base, QStringLiteral(".mov"), taken);
            // The still follows the clip's name, number included: "a (2).mov" gives "a (2).jpg".
            // It needs no search of its own, as both names are always taken together for this
            // target, so a free clip name means a free still name.
            const QString still = clip.left(clip.size() - 4) + QStringLiteral(".jpg");
            taken.insert(still);
            add({f.path,
                 {clip, still},
                 appPath + ConverterName + QStringLiteral(" --live-photo-pair ") + QuotePath(f.path) + u' ' +
                     QuotePath(clip) + u' ' + QuotePath(still)});
        }
        break;
    case LibraryTarget::Gif:
        for (const LibraryFile& f : files) {
            const bool motion = f.kind == QLatin1String(quorvane::MotionPhotoKind);
            if (f.kind != QLatin1String(quorvane::MovieKind) && !motion)
                continue;
            const QString gif = ResultPath(f.mirror, BaseName(f.path, motion), QStringLiteral(".gif"), taken);
            add({f.path, {gif}, GifCommand(appPath, f.path, OutputSizeOptionFor(false, {}, {}), gif)});
        }
        break;
    }
    for (const LibraryFile& f : files) {
        if (f.kind == QLatin1String(quorvane::OtherKind))
            plan.leftAlone << f.path + QStringLiteral(": not a photo, a movie or a Motion Photo");
    }
    return plan;
}

int RunLibraryConversion(const LibraryOptions& given, const QString& appPath) {
    LibraryOptions options = given;
    if (options.outputFolder.isEmpty())
        options.outputFolder = DefaultOutputFolder(SoftwareName);
    options.outputFolder = QFileInfo(options.outputFolder).absoluteFilePath();
    // Stops before anything is walked if the results would have nowhere to go.
    if (!QDir().mkpath(options.outputFolder)) {
        Say(stderr,
            QStringLiteral("quorvane: cannot make the output folder ") + options.outputFolder + u'\n');
        return 1;
    }
    // Settled before the threads are shared out below, which divides the cores by it, rounding up:
    // 8 cores and 3 jobs give (8 + 2) / 3 = 3 threads each. That variable has to be set before
    // RunTasks, since each job copies the environment when it starts a converter.
    if (options.jobs <= 0)
        options.jobs = DefaultJobs();
    QStringList unreadable;
    QList<LibraryFile> files = Walk(options.paths, options.outputFolder, unreadable);
    if (QString error; !Identify(files, appPath, error)) {
        Say(stderr, QStringLiteral("quorvane: ") + error + u'\n');
        return 1;
    }
    const LibraryPlan plan = PlanLibrary(files, options, appPath);
    for (const QString& line : unreadable)
        Say(stderr, line + u'\n');
    for (const QString& line : plan.leftAlone)
        Say(stderr, QStringLiteral("left alone: ") + line + u'\n');
    // Each converter takes its share of the cores, so that the frames its
    // threads hold stay within the machine's memory however many run.
    if (options.jobs > 1)
        qputenv(
            quorvane::ThreadsVariable,
            QByteArray::number(std::max(1, (QThread::idealThreadCount() + options.jobs - 1) / options.jobs)));
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // The total leaves out results that stand already, so the count and the time left cover real
    // work only.
    Progress progress(int(plan.tasks.size()), terminal);
    RunTasks(plan.tasks, options.jobs, appPath, progress);
    progress.finish();
    // A summary for people: on the terminal, or beside the results' lines.
    const QString summary = QStringLiteral("%1 made, %2 standing already (kept; --replace makes them again), "
                                           "%3 failed, %4 left alone\n")
                                .arg(plan.tasks.size() - progress.failed())
                                .arg(plan.existing.size())
                                .arg(progress.failed())
                                .arg(plan.leftAlone.size());
    // With stdout going to a file or a pipe, the summary moves to stderr, so that stdout holds
    // nothing but the paths of the results.
    Say(terminal ? stdout : stderr, summary);
    // A path that does not exist counts as a failure, even when every task succeeded; files left
    // alone and results standing already do not.
    return progress.failed() > 0 || !unreadable.isEmpty() ? 1 : 0;
}
