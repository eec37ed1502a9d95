// Start-up in a temporary program folder: the product number in each form
// Data.ini can take, the version, developer stepping, and the log file.
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/Basic/IniFiles32.h"
#include "core/EarlierPair.h"
#include "core/Platform/Dialogs.h"
#include "core/SessionFolder.h"
#include "core/StartupValues.h"
#include "core/UnitBasic.h"
#include "core/UnitInfo.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Results are read from program-wide values such as SoftwareName, SoftwareId and
// TerminateRequested, which outlive a single test, so each test calls LoadStartupValues or
// RunProgram itself before it compares them. StandInDialogs is built ahead of that call, because
// its errors list is where the tests find what the user would have been told.
class TestStartup : public QObject {
    Q_OBJECT
private:
    // File names are appended straight to this path, so it has to end in a separator.
    FreshFolder program;
    QString folder() const { return program.path(); }

private slots:
    // Qt Test calls this before every test function and again for every data row, so no row sees
    // files an earlier one wrote. APPDATA points inside the same folder, which keeps output and
    // working folders there too, also for the processes a test starts, since they inherit the
    // environment.
    void init() {
        program.renew();
        qputenv("APPDATA", (folder() + "appdata").toUtf8());
    }
    void cleanup() { program.drop(); }

    void choosesProfileByProductNumber_data() {
        QTest::addColumn<QByteArray>("dataIni"); // empty: no file
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("recognised");
        // The scrambled number is padded on the left with k to eight characters and followed by
        // 55. The row still expects product 1234, so neither addition may change the number that
        // is read.
        const QByteArray product =
            "[Software]\r\nId=" + ScrambleDigits(1234).rightJustified(8, 'k').toLatin1() + "55\r\n";
        QTest::newRow("missing") << QByteArray() << "" << false;
        // Zero is a product number in its own right and must not be confused with a missing file
        // or a blank Id, which are both unknown.
        QTest::newRow("zero") << QByteArray("[Software]\r\nId=" + ScrambleDigits(0).toLatin1() + "\r\n")
                              << "Tembrel" << true;
        QTest::newRow("1234") << product << "Quorvane" << true;
        QTest::newRow("other number")
            << QByteArray("[Software]\r\nId=" + ScrambleDigits(77).toLatin1() + "\r\n") << "" << false;
        QTest::newRow("garbage") << QByteArray("[Software]\r\nId=hello world\r\n") << "" << false;
        QTest::newRow("empty value") << QByteArray("[Software]\r\nId=\r\n") << "" << false;
    }
    void choosesProfileByProductNumber() {
        QFETCH(QByteArray, dataIni);
        QFETCH(QString, name);
        QFETCH(bool, recognised);
        // Only the "missing" row skips the file; "empty value" still writes one, with a blank Id.
        if (!dataIni.isEmpty())
            WriteAll(folder() + "Data.ini", dataIni);
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        QCOMPARE(AppPath, folder());
        QCOMPARE(SoftwareName, name);
        QCOMPARE(SoftwareEdition, QStringLiteral("Normal"));
        QVERIFY(!SoftwareWebsite.isEmpty());
        QVERIFY(SoftwareEmail.contains(u'@'));
        // An unknown number leaves the request to end set, and the next recognised row expects it
        // cleared, so the flag must not carry over from one start to the next.
        QCOMPARE(TerminateRequested, !recognised);
        QCOMPARE(dialogs.errors, recognised ? QStringList() : QStringList{"Unknown product number."});
    }

    void builtDataIniIsTheProduct() {
        QFile::copy(BinDir() + "Data.ini", folder() + "Data.ini");
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        QCOMPARE(SoftwareName, QStringLiteral("Quorvane"));
        QVERIFY(dialogs.errors.isEmpty());
    }

    void readsVersion_data() {
        QTest::addColumn<QByteArray>("versionIni");
        QTest::addColumn<QString>("version");
        // A missing file and a blank value both fall back to 0.1.
        QTest::newRow("missing") << QByteArray() << "0.1";
        QTest::newRow("empty") << QByteArray("[Software]\r\nVersion=\r\n") << "0.1";
        QTest::newRow("trimmed") << QByteArray("[Software]\r\nVersion=  2.5.1  \r\n") << "2.5.1";
    }
    void readsVersion() {
        QFETCH(QByteArray, versionIni);
        QFETCH(QString, version);
        if (!versionIni.isEmpty())
            WriteAll(folder() + "Version.ini", versionIni);
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        QCOMPARE(SoftwareVersion, version);
    }

    // Each start uses SoftIdFrom as its number and writes back the next one: the first runs as
    // 1234 and leaves 1235, the second runs as 1235 and leaves 1236. The third finds 1236 beyond
    // SoftIdTo, so it steps no further and keeps both the number and Data.ini as the second left
    // them.
    void stepsProductNumberOncePerStart() {
        WriteAll(folder() + "Debug.ini", "[Control]\r\nStartDebug=1\r\nSoftIdFrom=1234\r\nSoftIdTo=1235\r\n");
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        QCOMPARE(SoftwareName, QStringLiteral("Quorvane"));
        QCOMPARE(TIniFile32(folder() + "Debug.ini").ReadInteger("Control", "SoftIdFrom", 0), 1235);
        LoadStartupValues(folder());
        QCOMPARE(SoftwareId, 1235);
        QCOMPARE(TIniFile32(folder() + "Debug.ini").ReadInteger("Control", "SoftIdFrom", 0), 1236);
        const QByteArray dataAfterRange = ReadAll(folder() + "Data.ini");
        LoadStartupValues(folder());
        QCOMPARE(SoftwareId, 1235);
        QCOMPARE(ReadAll(folder() + "Data.ini"), dataAfterRange);
    }

    // Each row spoils one condition for stepping: the switch is 0, the start is absent, 9 lies
    // after 5, or the switch is not a number.
    void steppingOffWritesNothing_data() {
        QTest::addColumn<QByteArray>("debugIni");
        QTest::newRow("switched off")
            << QByteArray("[Control]\r\nStartDebug=0\r\nSoftIdFrom=5\r\nSoftIdTo=9\r\n");
        QTest::newRow("no start") << QByteArray("[Control]\r\nStartDebug=1\r\nSoftIdTo=9\r\n");
        QTest::newRow("start after end")
            << QByteArray("[Control]\r\nStartDebug=1\r\nSoftIdFrom=9\r\nSoftIdTo=5\r\n");
        QTest::newRow("not a number")
            << QByteArray("[Control]\r\nStartDebug=yes\r\nSoftIdFrom=5\r\nSoftIdTo=9\r\n");
    }
    void steppingOffWritesNothing() {
        QFETCH(QByteArray, debugIni);
        WriteAll(folder() + "Debug.ini", debugIni);
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        // Compared byte for byte, so even rewriting the same values in another layout would fail.
        // Data.ini did not exist beforehand, so finding it would mean that stepping had written
        // it.
        QCOMPARE(ReadAll(folder() + "Debug.ini"), debugIni);
        QVERIFY(!QFile::exists(folder() + "Data.ini"));
    }

    void createsEmptyRecordLogAndKeepsAnExistingOne() {
        StandInDialogs dialogs;
        LoadStartupValues(folder());
        QVERIFY(QFile::exists(folder() + "record.log"));
        // The size is checked before the test puts its own text in the log; the second start must
        // then neither empty nor extend it.
        QCOMPARE(QFileInfo(folder() + "record.log").size(), 0);
        WriteAll(folder() + "record.log", "kept");
        LoadStartupValues(folder());
        QCOMPARE(ReadAll(folder() + "record.log"), QByteArray("kept"));
    }

    // A start that fails tells the user why and ends, rather than aborting.
    void startThatFailsIsReported_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("Version.ini cannot be read") << "version"
                                                    << "Version.ini";
        QTest::newRow("Debug.ini read-only while stepping") << "debug"
                                                            << "Debug.ini";
    }
    void startThatFailsIsReported() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // A recognised product keeps the unknown-number message out, so the single error counted
        // below can only come from the fault.
        WriteAll(folder() + "Data.ini",
                 "[Software]\r\nId=" + ScrambleDigits(1234).rightJustified(8, 'k').toLatin1() + "\r\n");
        if (fault == "version") {
            QVERIFY(QDir().mkpath(folder() + "Version.ini")); // a folder: no one can read it as a file
        } else {
            WriteAll(folder() + "Debug.ini",
                     "[Control]\r\nStartDebug=1\r\nSoftIdFrom=1234\r\nSoftIdTo=1240\r\n");
            // The file can still be read, and 1234 to 1240 is a valid range, so the start gets as
            // far as writing the next number back and fails there.
            QFile::setPermissions(folder() + "Debug.ini", QFile::ReadOwner | QFile::ReadGroup);
        }
        StandInDialogs dialogs;
        // A failed start returns 1, whereas an unknown product ends with 0. The count is checked
        // before errors[0] is used, as a failed QCOMPARE leaves the function.
        QCOMPARE(RunProgram(folder()), 1);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0].contains(message), qPrintable(dialogs.errors[0]));
        QVERIFY(FormMain == nullptr);
    }

    // With no title set yet, the caption must fall back to some text; once there is a title, it is
    // used unchanged. The title is shared, so it is cleared again at the end.
    void errorBeforeTheWindowHasACaption() {
        ApplicationTitle.clear();
        QVERIFY(!DialogCaption().isEmpty());
        ApplicationTitle = QStringLiteral("Quorvane");
        QCOMPARE(DialogCaption(), QStringLiteral("Quorvane"));
        ApplicationTitle.clear();
    }

    // What the command line names: files, each made a full path, and no
    // options (the program has none, Qt's own included).
    void filesFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("full paths, as a file manager gives them")
            << QStringList{"/home/tom/Videos/a b.mp4", "/home/tom/c.mov"}
            << QStringList{"/home/tom/Videos/a b.mp4", "/home/tom/c.mov"};
        QTest::newRow("relative to the working folder")
            << QStringList{"clip.mov", "../other/Tom's.mp4", "./x.mkv"}
            << QStringList{"/work/here/clip.mov", "/work/other/Tom's.mp4", "/work/here/x.mkv"};
        // Both options are dropped, and neither takes the argument after it as its value, so a.mp4
        // remains.
        QTest::newRow("options are none")
            << QStringList{"-style", "-reverse", "a.mp4"} << QStringList{"/work/here/a.mp4"};
        // The first -- ends the options and is dropped itself; everything after it is a name, even
        // a second --.
        QTest::newRow("after --, a name that begins with -")
            << QStringList{"--", "-odd.mp4", "--"} << QStringList{"/work/here/-odd.mp4", "/work/here/--"};
    }
    void filesFromTheCommandLine() {
        QFETCH(QStringList, arguments);
        QTEST(FilesFromArguments(arguments, "/work/here"), "files");
    }

    // A start puts right what a program that ended mid-job left in its
    // output folder: the earlier pair it had set aside takes its names
    // again, and what a killed converter was writing goes; a file that only
    // looks like ours stays.
    void startPutsRightWhatAKilledJobLeft() {
        QVERIFY(QFile::copy(BinDir() + "Data.ini", folder() + "Data.ini"));
        QVERIFY(QFile::link(BinDir() + "Report.exe", folder() + "Report.exe"));
        const QString output = folder() + "appdata/Quorvane";
        QVERIFY(QDir().mkpath(output));
        // A pid no process has: the program and the converter are gone.
        const qint64 gone = 4194304;
        // Both halves carry the same pid and number, which marks them as one pair.
        WriteAll(EarlierPair::HiddenName(output + "/ouput.mov", gone, 2), "an earlier clip");
        WriteAll(EarlierPair::HiddenName(output + "/ouput.jpg", gone, 2), "an earlier still");
        // This name is already taken, so putting the earlier clip back has to replace the
        // half-written one.
        WriteAll(output + "/ouput.mov", "half a new clip");
        WriteAll(output + "/.clip.quorvane-4194304-Ab12Cd.gif", "a GIF cut short");
        // Same pattern as the GIF above but without a pid, so it must not be taken for the
        // program's own.
        WriteAll(output + "/.notes.quorvane-Ab12Cd.txt", "the user's own");
        StandInDialogs dialogs;
        // The timer fires only once the event loop runs, so the start completes first and
        // RunProgram then returns instead of waiting for a user.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(RunProgram(folder()), 0);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QCOMPARE(ReadAll(output + "/ouput.mov"), QByteArray("an earlier clip"));
        QCOMPARE(ReadAll(output + "/ouput.jpg"), QByteArray("an earlier still"));
        // The removal may finish after RunProgram has returned, so it is waited for, and the full
        // listing is compared only afterwards. Hidden files are listed too, which shows that no
        // set-aside name is left.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(output + "/.clip.quorvane-4194304-Ab12Cd.gif"), Patience);
        QCOMPARE(QDir(output).entryList(QDir::Files | QDir::Hidden),
                 QStringList({".notes.quorvane-Ab12Cd.txt", "ouput.jpg", "ouput.mov"}));
    }

    // Two programs running at once never share a working folder (where one
    // writes its preview frames the other's would be replaced); a program
    // that was killed (or ended by the system) leaves its folder to the
    // next start, which removes it, and one that ends removes its own.
    void programsHaveWorkingFoldersOfTheirOwn() {
        const QString temp = folder() + "appdata/temp";
        // Reads the disk afresh on every call, as the waits below depend on seeing changes.
        const auto runs = [&] {
            QStringList list = QDir(temp).entryList({"run-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
            list.sort();
            return list;
        };
        const auto start = [&](QProcess& p) {
            p.start(BinDir() + "quorvane", {});
            QVERIFY(p.waitForStarted());
        };
        QProcess first, second, third;
        start(first);
        // A started process has not necessarily made its folder yet. Waiting for exactly one,
        // before the second program starts, makes sure the name kept below belongs to the first.
        QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, Patience);
        const QString firsts = runs().first();
        start(second);
        QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 2, Patience);
        // A killed process gets no chance to tidy up, so its folder must still be there.
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(runs().contains(firsts));
        start(third);
        // The count alone proves nothing: the first and second folders already make two before the
        // third program acts. With the first one gone, two means the second's, still in use, and
        // the third's.
        QTRY_VERIFY_WITH_TIMEOUT(!runs().contains(firsts) && runs().size() == 2, Patience);
        for (QProcess* p : {&second, &third}) {
            p->kill();
            QVERIFY(p->waitForFinished(-1));
        }
        // The next start takes them away, and its own goes when it ends.
        {
            // Both programs have ended and left their folders; creating this object removes them
            // and leaves only its own. The inner block ends its life before the last check.
            const SessionFolder next(temp);
            QCOMPARE(runs(), QStringList{QFileInfo(next.path()).fileName()});
        }
        QCOMPARE(runs(), QStringList());
    }

    // Without Data.ini the program reports once and ends with 0 before any main window exists.
    void unknownProductEndsTheProgram() {
        StandInDialogs dialogs;
        const int code = RunProgram(folder());
        QCOMPARE(code, 0);
        QCOMPARE(dialogs.errors, QStringList{"Unknown product number."});
        QVERIFY(FormMain == nullptr);
    }
};

// Q_OBJECT is used in a .cpp file, so the moc output has to be included after the class.
QUORVANE_TEST_MAIN(TestStartup, TApplication)
#include "tst_startup.moc"
