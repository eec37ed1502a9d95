// The development log: written only in the development folder, the line
// format, the size cut, and the system report.
#include "TestSupport.h"
#include "core/UnitBasic.h"
#include "core/UnitLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Reads the file as a list of its lines. Text ending in a line break splits into one empty piece
// too many, so that piece is dropped: "a\r\nb\r\n" gives "a", "b" and "", which become two lines.
// A missing or empty file gives a single empty piece, dropped as well, so the tests can read a
// size of 0 as "nothing was written".
QStringList Lines(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}
// Cuts at the first run of four blanks, which parts the date and time from the message; four
// blanks within the message itself stay. A line without them gives an empty string, which compares
// equal to an empty message.
QString Message(const QString& line) {
    const int at = int(line.indexOf(QStringLiteral("    ")));
    return at < 0 ? QString() : line.mid(at + 4);
}
} // namespace

class TestLog : public QObject {
    Q_OBJECT
private:
    FreshFolder program;
    QString folder() const { return program.path(); }

private slots:
    // The folder is renewed first, as both paths are read from it. With the two paths equal the
    // log is on, so a test that wants it off changes DevelopmentFolder. Clearing LogFileName keeps
    // the name set by one test from reaching the next.
    void init() {
        program.renew();
        AppPath = folder();
        DevelopmentFolder = folder();
        LogFileName.clear();
    }
    void cleanup() {
        program.drop();
        AppPath.clear();
    }

    void writesOnlyInTheDevelopmentFolder_data() {
        QTest::addColumn<QString>("developmentFolder");
        QTest::addColumn<bool>("written");
        // An empty value leaves DevelopmentFolder as init set it, equal to AppPath.
        QTest::newRow("same") << QString() << true;
        QTest::newRow("other folder") << "/somewhere/else/" << false;
        // UPPER and NOSLASH are marks, not paths: the real folder is known only when the test
        // runs, which then puts its upper-case or shortened path in their place.
        QTest::newRow("case differs") << "UPPER" << false;
        QTest::newRow("no trailing separator") << "NOSLASH" << false;
    }
    void writesOnlyInTheDevelopmentFolder() {
        QFETCH(QString, developmentFolder);
        QFETCH(bool, written);
        if (developmentFolder == "UPPER")
            DevelopmentFolder = folder().toUpper();
        else if (developmentFolder == "NOSLASH")
            DevelopmentFolder = folder().chopped(1);
        else if (!developmentFolder.isEmpty())
            DevelopmentFolder = developmentFolder;
        SetLogFile("record.log");
        WriteLog("hello");
        // The file is expected in every row, also where logging is off; the difference lies in its
        // line count.
        QVERIFY(QFile::exists(folder() + "record.log"));
        QCOMPARE(Lines(folder() + "record.log").size(), written ? 1 : 0);
    }

    void lineHasDateTimeAndFourBlanks() {
        SetLogFile("record.log");
        WriteLog("first message");
        WriteLog(QString());
        const QStringList lines = Lines(folder() + "record.log");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(Message(lines[0]), QStringLiteral("first message"));
        QVERIFY(lines[1].endsWith(QStringLiteral("    ")));
        // The blank message leaves the date and time alone in front of the four blanks. The
        // pattern takes an hour of one or two digits and any text around the time, so it does not
        // tie the test to one date format.
        QVERIFY(QRegularExpression("^\\S.* \\d{1,2}:\\d{2}:\\d{2}.*    $").match(lines[1]).hasMatch());
        QFile f(folder() + "record.log");
        f.open(QIODevice::ReadOnly);
        // Checked on the raw bytes, because Lines takes the line ends away.
        QVERIFY(f.readAll().endsWith("\r\n"));
    }

    // init left LogFileName empty, and without SetLogFile the line goes to log.log.
    void writesToLogLogBeforeSetLogFile() {
        WriteLog("early");
        QCOMPARE(Lines(folder() + "log.log").size(), 1);
    }

    void recreatesAVanishedLog() {
        SetLogFile("record.log");
        QFile::remove(folder() + "record.log");
        WriteLog("again");
        QCOMPARE(Lines(folder() + "record.log").size(), 1);
    }

    void sizeMeasureDecidesTheCut_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("cut");
        // The rows fit a measure of the size divided by 128 and rounded down, with a cut above
        // 10,000,000. 1,280,000,000 / 128 is exactly 10,000,000; 127 bytes more still round down
        // to it; 128 more give 10,000,001. No file of that size is needed, since LogNeedsCut takes
        // the number.
        QTest::newRow("10 MB is far below") << qint64(10'000'000) << false;
        QTest::newRow("measure exactly 10,000,000") << qint64(1'280'000'000) << false;
        QTest::newRow("one byte less than the next step") << qint64(1'280'000'127) << false;
        QTest::newRow("measure 10,000,001") << qint64(1'280'000'128) << true;
    }
    void sizeMeasureDecidesTheCut() {
        QFETCH(qint64, size);
        QFETCH(bool, cut);
        QCOMPARE(LogNeedsCut(size), cut);
    }

    void cutKeepsTheLastLines_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("kept");
        // The expected counts hold for a LogKeepLines of 2000; a file with as many lines or fewer
        // keeps them all.
        QTest::newRow("5000 lines") << 5000 << 2000;
        QTest::newRow("2000 lines") << 2000 << 2000;
        QTest::newRow("10 lines") << 10 << 10;
    }
    void cutKeepsTheLastLines() {
        QFETCH(int, lines);
        QFETCH(int, kept);
        const QString path = folder() + "big.log";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= lines; ++i)
            f.write(QByteArray::number(i) + "\r\n");
        // Closing writes out what is still buffered, so that CutLogFile finds the whole file.
        f.close();
        CutLogFile(path, LogKeepLines);
        const QStringList after = Lines(path);
        QCOMPARE(after.size(), kept);
        QCOMPARE(after.last(), QString::number(lines));
        // Each line holds its own number, so the first one left shows where the cut fell: 5000 -
        // 2000 + 1 = 3001. With 10 lines, all kept, it is 1.
        QCOMPARE(after.first(), QString::number(lines - kept + 1));
    }

    void namesWindowsVersions_data() {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("name");
        // The platform is decided first, then major, then minor. On platform 2, majors 3 and 4
        // share one name, major 5 is told apart by its minor, and under major 6 just minor 1 has a
        // name of its own. An unlisted version gives an "unknown" text or an empty string,
        // depending on the branch it ends in.
        QTest::newRow("win32s") << 0 << 3 << 1 << "unknown win32s";
        QTest::newRow("98") << 1 << 4 << 10 << "WINDOWS 98";
        QTest::newRow("ME") << 1 << 4 << 90 << "WINDOWS ME";
        QTest::newRow("95") << 1 << 4 << 0 << "unknown WINDOWS98";
        QTest::newRow("9x other major") << 1 << 5 << 0 << "";
        QTest::newRow("NT 4") << 2 << 4 << 0 << "WINDOWS NT";
        QTest::newRow("NT 3") << 2 << 3 << 51 << "WINDOWS NT";
        QTest::newRow("2000") << 2 << 5 << 0 << "WINDOWS 2000";
        QTest::newRow("XP") << 2 << 5 << 1 << "WINDOWS XP";
        QTest::newRow("2003") << 2 << 5 << 2 << "WINDOWS 2003";
        QTest::newRow("5.3") << 2 << 5 << 3 << "unknown WINDOWS NT";
        QTest::newRow("Vista") << 2 << 6 << 0 << "VISTA";
        QTest::newRow("7") << 2 << 6 << 1 << "WINDOWS 7";
        QTest::newRow("8") << 2 << 6 << 2 << "VISTA";
        QTest::newRow("8.1") << 2 << 6 << 3 << "VISTA";
        QTest::newRow("10") << 2 << 10 << 0 << "unknown WINDOWS NT";
        QTest::newRow("other platform") << 3 << 6 << 1 << "";
        QTest::newRow("linux") << 100 << 6 << 1 << "";
    }
    void namesWindowsVersions() {
        QFETCH(int, platform);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, name);
        QCOMPARE(WindowsName(platform, major, minor), name);
    }

    void systemReportHasItsTenLines() {
        SetLogFile("record.log");
        LogSystemInfo("Quorvane", "Normal", "0.1", "https://www.quorvane.example/");
        QStringList messages;
        for (const QString& line : Lines(folder() + "record.log"))
            messages << Message(line);
        // Checked before the list is indexed: a failed QCOMPARE leaves the test, so a short report
        // cannot lead to a read past its end.
        QCOMPARE(messages.size(), 10);
        QCOMPARE(messages[0], QStringLiteral("--------"));
        // The fourth number is the platform, 100, the value of the "linux" row above. The name in
        // the brackets may be empty, as it is in that row.
        QVERIFY2(QRegularExpression("^OS Version:  \\d+\\.\\d+\\.\\d+\\.100 \\[.*\\]$")
                     .match(messages[1])
                     .hasMatch(),
                 qPrintable(messages[1]));
        // The total must have two digits or more and not begin with 0, so a failed reading of 0 is
        // caught; the average may be 0.
        QVERIFY(QRegularExpression("^Total Physical Memory: [1-9]\\d+$").match(messages[2]).hasMatch());
        QVERIFY(QRegularExpression("^Average Physical Memory: \\d+$").match(messages[3]).hasMatch());
        QCOMPARE(messages[4], QString());
        QCOMPARE(messages[5], QStringLiteral("Software Name: Quorvane"));
        QCOMPARE(messages[6], QStringLiteral("Version: 0.1 [Normal]"));
        QCOMPARE(messages[7], QStringLiteral("Website: https://www.quorvane.example/"));
        QVERIFY(messages[8].startsWith(QStringLiteral("Software Path: /")));
        QCOMPARE(messages[9], QStringLiteral("--------"));
    }
};

// A QCoreApplication is enough, as nothing here shows a window. The moc file is included after the
// class because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// place.
QUORVANE_TEST_MAIN(TestLog, QCoreApplication)
#include "tst_log.moc"
