// "quorvane convert" on a library like a user's: real iPhone pairs (HEIC and
// JPEG) in nested folders with blanks, apostrophes and non-ASCII names,
// Motion Photos of both layouts, a plain movie, a damaged one, a text file
// and an orphan still; run with no display at all.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QString Fixtures = QStringLiteral(QUORVANE_FIXTURES);

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// The program as a terminal-less user runs it: no X, no Wayland, no Qt
// platform; tools, when given, is a folder of programs ahead of PATH.
Outcome Quorvane(const QStringList& args, const QString& tools = {}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    if (!tools.isEmpty())
        env.insert("PATH", tools + u':' + env.value("PATH"));
    program.setProcessEnvironment(env);
    program.start(BinDir() + "quorvane", args);
    program.waitForFinished(-1);
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

// Every file under a folder, relative to it, with its bytes' hash.
QMap<QString, QByteArray> Contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file),
                     QCryptographicHash::hash(ReadAll(file), QCryptographicHash::Sha256));
    }
    return files;
}

QStringList Lines(const QString& text) {
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

int Check(const QStringList& args) {
    int code = -1;
    RunTool(Converter(), args, &code);
    return code;
}

} // namespace

class TestLibraryConvert : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString library;
    const QString trip = QStringLiteral("Trip 'ünd' 2025");

private slots:
    void initTestCase() {
        library = dir.filePath("Pictures");
        const QString nested = library + "/" + trip + "/older ones";
        QVERIFY(QDir().mkpath(nested));
        // The iPhone 15 Pro's HEIC pair and the iPhone 6s's JPEG pair.
        for (const char* ext : {"HEIC", "mov"})
            QVERIFY(QFile::copy(Fixtures + "iphone15pro-live-photo/IMG_4394." + ext,
                                library + "/" + trip + "/IMG_4394." + ext));
        for (const char* ext : {"jpg", "mov"})
            QVERIFY(QFile::copy(Fixtures + "iphone-live-photo/train." + ext, nested + "/train." + ext));
        // A HEIF Motion Photo (its movie in an mpvd box, as Samsung's) and a
        // JPEG one (Android's XMP directory), found by their content alone.
        const QString mp4 = dir.filePath("movie.mp4");
        QVERIFY(RunFfmpeg({"-i", Fixtures + "iphone15pro-live-photo/IMG_4394.mov", "-map", "0:v:0", "-an",
                           "-c:v", "copy", "-f", "mp4", mp4}));
        const QByteArray movie = ReadAll(mp4);
        WriteAll(library + "/20250806_171422.heic",
                 ReadAll(Fixtures + "iphone15pro-live-photo/IMG_4394.HEIC") + IsoBox("mpvd", movie));
        QCOMPARE(Check({"--motion-photo", nested + "/train.jpg", nested + "/train.mov",
                        library + "/" + trip + "/PXL_20240101_120000000.MP.jpg"}),
                 0);
        // A plain movie, a damaged one, a text file and a still with no movie.
        QVERIFY(QFile::copy(Fixtures + "iphone6-movie/iphone6-with-gps.mov", nested + "/plain movie.mov"));
        WriteAll(library + "/broken.mov",
                 ReadAll(Fixtures + "iphone6-movie/iphone6-with-gps.mov").left(60000));
        WriteAll(library + "/notes.txt", "not a picture");
        QVERIFY(
            RunFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1", library + "/lonely.jpg"}));
    }

    // Bad usage says how to use it and exits 2; help and version answer.
    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("no target") << QStringList{"convert", "."} << 2 << "usage: quorvane convert";
        QTest::newRow("an unknown target") << QStringList{"convert", "--to", "png", "."} << 2 << "not png";
        QTest::newRow("no path") << QStringList{"convert", "--to", "gif"} << 2 << "no PATH";
        QTest::newRow("no number") << QStringList{"convert", "--to", "gif", "-j", "many", "."} << 2
                                   << "-j takes";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "quorvane convert --to";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "quorvane 0.";
    }
    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        const Outcome o = Quorvane(args);
        QCOMPARE(o.code, code);
        QVERIFY2((o.out + o.err).contains(says), qPrintable(o.out + o.err));
    }

    // Conversions at once share the cores: each ffmpeg's decoders, filters
    // and encoder take their part of them, and hold that many threads'
    // frames alone.
    void conversionsShareTheCores() {
        QTemporaryDir out;
        const QString tools = out.filePath("tools");
        QVERIFY(QDir().mkpath(tools));
        const QString log = out.filePath("ffmpeg.log");
        WriteAll(tools + "/ffmpeg", QString("#!/bin/sh\necho \"$*\" >> '%1'\nexec \"%2\" \"$@\"\n")
                                        .arg(log, QStandardPaths::findExecutable("ffmpeg"))
                                        .toUtf8());
        QFile::setPermissions(tools + "/ffmpeg", QFile::ReadOwner | QFile::ExeOwner);
        const QString pairs = library + "/" + trip + "/older ones";
        const Outcome o = Quorvane(
            {"convert", "--to", "motion-photo", "-j", "2", "-o", out.filePath("made"), pairs}, tools);
        QVERIFY2(o.code == 0, qPrintable(o.err));
        const int share = std::max(1, (QThread::idealThreadCount() + 1) / 2);
        const QString said = QString::fromUtf8(ReadAll(log));
        QVERIFY2(said.contains(QString("-filter_threads %1 ").arg(share)), qPrintable(said));
        QVERIFY2(said.contains(QString("-threads %1 -i ").arg(share)), qPrintable(said));
        // And one alone takes what ffmpeg chooses.
        QFile::remove(log);
        QVERIFY(Quorvane({"convert", "--to", "motion-photo", "-j", "1", "--replace", "-o",
                          out.filePath("made"), pairs},
                         tools)
                    .code == 0);
        QVERIFY(!ReadAll(log).contains("-threads"));
    }

    // An output folder that holds the folder converted: its results mirror
    // it, beside the sources, and are found again as results, not sources.
    void outputFolderAroundTheLibrary() {
        QTemporaryDir out;
        QVERIFY(QDir().mkpath(out.filePath("videos")));
        QVERIFY(
            QFile::copy(Fixtures + "iphone6-movie/iphone6-with-gps.mov", out.filePath("videos/walk.mov")));
        const Outcome first = Quorvane({"convert", "--to", "gif", "-o", out.path(), out.filePath("videos")});
        QVERIFY2(first.code == 0, qPrintable(first.err));
        QCOMPARE(first.out.trimmed(), out.filePath("videos/walk.gif"));
        QVERIFY(StrictGifProblems(out.filePath("videos/walk.gif")).isEmpty());
        const Outcome again = Quorvane({"convert", "--to", "gif", "-o", out.path(), out.filePath("videos")});
        QCOMPARE(again.code, 0);
        QVERIFY(again.out.isEmpty());
        QVERIFY2(again.err.contains("1 standing already"), qPrintable(again.err));
    }

    // Each target makes exactly what it says of the library, under the
    // output folder in the library's folders; what cannot be made is
    // named with why; the sources stay as they were; a second run makes
    // nothing again, and --replace makes it all again.
    void convertsTheLibrary_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("named"); // on standard error
        const QString t = "Pictures/" + trip;
        QTest::newRow("motion-photo")
            << "motion-photo" << QStringList{t + "/IMG_4394.MP.jpg", t + "/older ones/train.MP.jpg"} << 0
            << QStringList{"lonely.jpg: a still without its movie", "notes.txt"};
        QTest::newRow("live-photo") << "live-photo"
                                    << QStringList{"Pictures/20250806_171422.mov",
                                                   "Pictures/20250806_171422.jpg",
                                                   t + "/PXL_20240101_120000000.mov",
                                                   t + "/PXL_20240101_120000000.jpg"}
                                    << 0 << QStringList{"notes.txt"};
        QTest::newRow("gif") << "gif"
                             << QStringList{t + "/IMG_4394.gif", t + "/older ones/train.gif",
                                            t + "/older ones/plain movie.gif", "Pictures/20250806_171422.gif",
                                            t + "/PXL_20240101_120000000.gif"}
                             << 1 << QStringList{"broken.mov: ", "notes.txt"};
    }
    void convertsTheLibrary() {
        QFETCH(QString, to);
        QFETCH(QStringList, results);
        QFETCH(int, code);
        QFETCH(QStringList, named);
        QTemporaryDir out;
        const QMap<QString, QByteArray> sources = Contents(library);
        const Outcome first = Quorvane({"convert", "--to", to, "-o", out.path(), "-j", "3", library});
        QVERIFY2(first.code == code, qPrintable(first.err));
        for (const QString& what : named)
            QVERIFY2(first.err.contains(what), qPrintable(what + "\n" + first.err));
        // Exactly those, each whole; one line each on standard output.
        QStringList made = Contents(out.path()).keys();
        made.sort();
        QStringList expected = results;
        expected.sort();
        QCOMPARE(made, expected);
        QStringList paths;
        for (const QString& result : results)
            paths << out.filePath(result);
        QCOMPARE(Lines(first.out), Lines(paths.join(u'\n')));
        for (const QString& result : results) {
            const QString path = out.filePath(result);
            if (to == "motion-photo")
                QCOMPARE(Check({"--check-motion-photo", path}), 0);
            else if (to == "live-photo" && path.endsWith(".jpg"))
                QCOMPARE(Check({"--check-live-photo", path, path.left(path.size() - 4) + ".mov"}), 0);
            else if (to == "gif")
                QVERIFY(StrictGifProblems(path).isEmpty());
        }
        QCOMPARE(Contents(library), sources);

        // Again: nothing rewritten, nothing failed anew.
        const QMap<QString, QByteArray> once = Contents(out.path());
        QMap<QString, QDateTime> times;
        for (const QString& result : results)
            times.insert(result, QFileInfo(out.filePath(result)).lastModified());
        const Outcome second = Quorvane({"convert", "--to", to, "-o", out.path(), library});
        QCOMPARE(second.code, code);
        QVERIFY(second.out.isEmpty());
        QCOMPARE(Contents(out.path()), once);
        for (const QString& result : results)
            QCOMPARE(QFileInfo(out.filePath(result)).lastModified(), times.value(result));
        // With --replace, made again.
        if (to != "gif") {
            const Outcome replaced =
                Quorvane({"convert", "--to", to, "-o", out.path(), "--replace", library});
            QCOMPARE(replaced.code, code);
            QCOMPARE(Lines(replaced.out), Lines(paths.join(u'\n')));
        }
        QCOMPARE(Contents(library), sources);
    }
};

QUORVANE_TEST_MAIN(TestLibraryConvert, QCoreApplication)
#include "tst_libraryconvert.moc"
