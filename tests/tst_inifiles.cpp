// The INI store: how it finds sections and keys, where it writes, the
// encodings it keeps, safe saving, and the digit scrambler.
#include "TestSupport.h"
#include "core/Basic/Errors.h"
#include "core/Basic/IniFiles32.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

// Runs TIniFile32 and the digit scrambler against one small file, checking both the values
// returned and the exact bytes left on disk. Most tests write raw text first, then build the store
// on that path, call it and compare, so each case starts from known content. Several compare the
// file while the store object still exists, so a write or delete must have reached the disk by the
// time the call returns. A slot whose name ends in _data supplies the rows for the slot of the
// same name without that ending, which runs once per row.
class TestIniFiles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Nearly every test shares this one file name, so they depend on init to keep content from
    // leaking from one to the next.
    QString path() const { return dir.filePath(QStringLiteral("t.ini")); }

private slots:
    // Qt Test calls this before each test function and again before each data row. The result is
    // ignored because the file is often not there yet.
    void init() { QFile::remove(path()); }

    void readsString_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[Software]\r\nId=5\r\n") << "Software"
                               << "Id"
                               << "5";
        // Section names match without regard to case, while key names, as the next row shows, must
        // match exactly.
        QTest::newRow("section case ignored") << QByteArray("[software]\nId=5\n") << "Software"
                                              << "Id"
                                              << "5";
        QTest::newRow("key case matters") << QByteArray("[Software]\nid=5\n") << "Software"
                                          << "Id"
                                          << "dflt";
        QTest::newRow("first key wins") << QByteArray("[S]\nId=1\nId=2\n") << "S"
                                        << "Id"
                                        << "1";
        // The search stops at the first matching key even when its value is empty. Id=2 is never
        // consulted, and the empty value counts as no value, so the caller's default comes back.
        QTest::newRow("empty first value gives default") << QByteArray("[S]\nId=\nId=2\n") << "S"
                                                         << "Id"
                                                         << "dflt";
        QTest::newRow("value and key trimmed") << QByteArray("[S]\n  Id \t=  v 1  \n") << "S"
                                               << "Id"
                                               << "v 1";
        // A header is found only when its bracket is the first character of the line. Key lines
        // are more lenient and may be indented, as in the row above.
        QTest::newRow("blanked header not found") << QByteArray(" [S]\nId=1\n") << "S"
                                                  << "Id"
                                                  << "dflt";
        QTest::newRow("blanks inside brackets not found") << QByteArray("[ S ]\nId=1\n") << "S"
                                                          << "Id"
                                                          << "dflt";
        // A header with blanks around it cannot be looked up, yet it still closes the section
        // before it. Id=1 therefore does not belong to S, and the default is returned.
        QTest::newRow("blanked header ends the section") << QByteArray("[S]\n [T] \nId=1\n") << "S"
                                                         << "Id"
                                                         << "dflt";
        QTest::newRow("blank line does not end section") << QByteArray("[S]\n   \nId=1\n") << "S"
                                                         << "Id"
                                                         << "1";
        // A semicolon has no special meaning: it is simply the first character of the key name.
        QTest::newRow("no comments") << QByteArray("[S]\n;Id=1\n") << "S"
                                     << ";Id"
                                     << "1";
        QTest::newRow("lines before sections ignored") << QByteArray("Id=1\n[S]\n") << "S"
                                                       << "Id"
                                                       << "dflt";
        // A carriage return alone also ends a line, so this text is read as a header line and a
        // key line.
        QTest::newRow("CR line ends") << QByteArray("[S]\rId=7\r") << "S"
                                      << "Id"
                                      << "7";
        QTest::newRow("NUL ends the text") << QByteArray("[S]\nA=1\n\0B=2\n", 15) << "S"
                                           << "B"
                                           << "dflt";
        QTest::newRow("missing section") << QByteArray("[T]\nId=1\n") << "S"
                                         << "Id"
                                         << "dflt";
    }
    // No row stores the text dflt, so that result can only mean the lookup found nothing usable.
    void readsString() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        WriteAll(path(), file);
        QCOMPARE(TIniFile32(path()).ReadString(section, key, QStringLiteral("dflt")), expected);
    }

    void readsIntegerAndBool_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("integer");
        QTest::addColumn<bool>("boolean");
        // Default for ReadInteger is -99, for ReadBool true.
        QTest::newRow("1") << "1" << 1 << true;
        // This is the one row that reads as false. Other numbers, negative ones included, are
        // true, and text that is not a number falls back to the default, which is also true here.
        QTest::newRow("0") << "0" << 0 << false;
        QTest::newRow("2") << "2" << 2 << true;
        QTest::newRow("-1") << "-1" << -1 << true;
        QTest::newRow("0x10") << "0x10" << 16 << true;
        QTest::newRow("$10") << "$10" << 16 << true;
        QTest::newRow("0X1f") << "0X1f" << 31 << true;
        // A prefix without digits is not a number, so it gives the default rather than 0.
        QTest::newRow("0x alone") << "0x" << -99 << true;
        QTest::newRow("12a") << "12a" << -99 << true;
        QTest::newRow("true") << "true" << -99 << true;
        QTest::newRow("yes") << "yes" << -99 << true;
        QTest::newRow("max") << "2147483647" << 2147483647 << true;
        // The LL suffix and the cast are needed because 2147483648 does not fit in an int before
        // the minus sign is applied.
        QTest::newRow("min") << "-2147483648" << int(-2147483648LL) << true;
        // One above the largest int gives the default; it neither wraps round nor clamps.
        QTest::newRow("over range") << "2147483648" << -99 << true;
        // Hex is taken as a 32-bit pattern, so eight F digits set all the bits and read as -1,
        // although the same value in decimal would be out of range.
        QTest::newRow("eight F digits") << "$FFFFFFFF" << -1 << true;
        QTest::newRow("nine hex digits") << "$100000000" << -99 << true;
        // Nine digits are accepted here because leading zeros do not count towards the limit: only
        // 10 remains, which is 16. The row above has nine significant digits and fails.
        QTest::newRow("leading zeros in hex") << "$000000010" << 16 << true;
        // A plus sign in front of the digits is accepted, so +5 reads as 5.
        QTest::newRow("leading blank") << "+5" << 5 << true;
    }
    void readsIntegerAndBool() {
        QFETCH(QString, value);
        QFETCH(int, integer);
        QFETCH(bool, boolean);
        WriteAll(path(), "[S]\nK=" + value.toUtf8() + "\n");
        TIniFile32 ini(path());
        QCOMPARE(ini.ReadInteger("S", "K", -99), integer);
        QCOMPARE(ini.ReadBool("S", "K", true), boolean);
    }

    // Both defaults are tried because a fixed answer of true or false would satisfy one of them by
    // chance.
    void emptyValueGivesBoolDefault() {
        WriteAll(path(), "[S]\nK=\n");
        TIniFile32 ini(path());
        QCOMPARE(ini.ReadBool("S", "K", true), true);
        QCOMPARE(ini.ReadBool("S", "K", false), false);
    }

    // A new section is always preceded by an empty line, even when the file did not exist and
    // there is nothing to separate it from.
    void writesNewFileWithLeadingBlankLine() {
        TIniFile32(path()).WriteString("Software", "Id", "x");
        QCOMPARE(ReadAll(path()), QByteArray("\r\n[Software]\r\nId=x\r\n"));
    }

    // The new key goes directly above the next header, so it lands after the blank line that used
    // to separate the two sections.
    void writesNewKeyBeforeNextSection() {
        WriteAll(path(), "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
        TIniFile32(path()).WriteString("A", "z", "3");
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\nx=1\r\n\r\nz=3\r\n[B]\r\ny=2\r\n"));
    }

    // The whole line is rebuilt as key=value, so the indent and the blanks around the equals sign
    // are lost.
    void replacesExistingKeyLine() {
        WriteAll(path(), "[A]\r\n  x = 1 \r\n");
        TIniFile32(path()).WriteInteger("A", "x", -7);
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\nx=-7\r\n"));
    }

    // Writing uses the same strict header match as reading. The indented [A] is not recognised, so
    // its x=1 stays and a second section is added at the end.
    void writeToBlankedHeaderAppendsSection() {
        WriteAll(path(), " [A]\r\nx=1\r\n");
        TIniFile32(path()).WriteString("A", "x", "2");
        QCOMPARE(ReadAll(path()), QByteArray(" [A]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n"));
    }

    // With an empty key the value is dropped. An existing section leaves the file as it was, and a
    // missing one gains just its header with the usual blank line before it.
    void emptyKeyOnlyMakesTheHeader() {
        WriteAll(path(), "[A]\r\n");
        TIniFile32(path()).WriteString("A", "", "v");
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\n"));
        TIniFile32(path()).WriteString("B", "", "v");
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\n\r\n[B]\r\n"));
    }

    // Deleting is limited to the named section, so the x under [B] survives. Asking for a key that
    // does not exist changes nothing and raises no error.
    void deletesKey() {
        WriteAll(path(), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nx=3\r\n");
        TIniFile32 ini(path());
        ini.DeleteKey("A", "x");
        ini.DeleteKey("A", "nothing");
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\ny=2\r\n[B]\r\nx=3\r\n"));
    }

    void erasesSection_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("first section leaves no blank line")
            << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n") << "A" << QByteArray("[B]\r\ny=2\r\n");
        QTest::newRow("later section leaves one blank line")
            << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[C]\r\n") << "B"
            << QByteArray("[A]\r\nx=1\r\n\r\n[C]\r\n");
        // The section name is given in lower case and still matches. The result has two line ends:
        // the blank line already at the top and the one left where the section stood.
        QTest::newRow("last section") << QByteArray("\r\n[A]\r\nx=1\r\n") << "a" << QByteArray("\r\n\r\n");
    }
    void erasesSection() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QByteArray, after);
        WriteAll(path(), before);
        TIniFile32(path()).EraseSection(section);
        QCOMPARE(ReadAll(path()), after);
    }

    void listsSectionsKeysAndValues() {
        WriteAll(path(), "[A]\r\nx = 1\r\nnokey\r\nx=2\r\n[]\r\n [ B ] \r\n");
        TIniFile32 ini(path());
        // The stale entry proves that a read replaces the list's content instead of adding to it.
        QStringList list{"stale"};
        ini.ReadSection("A", &list);
        // Lines without an equals sign are skipped, and a repeated key is listed once for each
        // line it appears on.
        QCOMPARE(list, QStringList({"x", "x"}));
        ini.ReadSectionValues("A", &list);
        QCOMPARE(list, QStringList({"x=1", "x=2"}));
        ini.ReadSections(&list);
        // Listing is looser than lookup: blanks outside and inside the brackets are trimmed, so [
        // B ] is listed as B although ReadString would not find it under that name. An empty name
        // is listed too.
        QCOMPARE(list, QStringList({"A", "", "B"}));
    }

    void listReadsNeedAList() {
        TIniFile32 ini(path());
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, ini.ReadSection("A", nullptr));
        // The exception is caught by hand here because its message is checked as well as its type.
        try {
            ini.ReadSections(nullptr);
            QFAIL("no assertion");
        } catch (const EAssertionFailed& e) {
            QVERIFY(e.message().startsWith("Param Strings must be assigned"));
            QVERIFY(e.message().contains("176"));
        }
    }

    void keepsByteOrderMark_data() {
        QTest::addColumn<QByteArray>("bom");
        QTest::addColumn<QString>("codec");
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF") << "UTF-8";
        QTest::newRow("utf-16 le") << QByteArray("\xFF\xFE") << "UTF-16LE";
        QTest::newRow("utf-16 be") << QByteArray("\xFE\xFF") << "UTF-16BE";
    }
    void keepsByteOrderMark() {
        QFETCH(QByteArray, bom);
        QFETCH(QString, codec);
        const auto encoding = QStringConverter::encodingForName(codec.toLatin1().constData());
        // Stops the test before the optional is dereferenced if Qt does not know the codec name.
        QVERIFY(encoding.has_value());
        QStringEncoder encode(*encoding);
        // QStringEncoder writes no byte-order mark by default, so the mark is put in front by
        // hand. This also lets the expected bytes below be built the same way.
        WriteAll(path(), bom + QByteArray(encode(QStringLiteral("[Sëction]\r\nKey=Wert ü\r\n"))));
        TIniFile32 ini(path());
        QCOMPARE(ini.ReadString("Sëction", "Key", ""), QStringLiteral("Wert ü"));
        ini.WriteString("Sëction", "Neu", "ß");
        QStringEncoder encode2(*encoding);
        QCOMPARE(ReadAll(path()),
                 bom + QByteArray(encode2(QStringLiteral("[Sëction]\r\nKey=Wert ü\r\nNeu=ß\r\n"))));
    }

    // A save changes the lines it must and keeps every byte of the others.
    void keepsTheBytesOfLinesItDoesNotChange_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        // The byte FC is not valid UTF-8. Decoding the file and encoding it again would turn it
        // into a replacement character, so an untouched line has to be kept as raw bytes.
        QTest::newRow("a byte that is not UTF-8") << QByteArray("[Debug]\r\nNote=caf\xFC\r\nStep=1\r\n")
                                                  << QByteArray("[Debug]\r\nNote=caf\xFC\r\nStep=2\r\n");
        // Only the first mark belongs to the file. The second is part of the first line, so that
        // line does not start with a bracket and is no header; the write appends a new [Debug] and
        // leaves the old Step=1 alone.
        QTest::newRow("a byte-order mark after the file's own")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Debug]\r\nStep=1\r\n")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Debug]\r\nStep=1\r\n\r\n[Debug]\r\nStep=2\r\n");
        QTest::newRow("a byte-order mark in a plain file")
            << QByteArray("[Debug]\r\nStep=1\r\nMark=\xEF\xBB\xBF\r\n")
            << QByteArray("[Debug]\r\nStep=2\r\nMark=\xEF\xBB\xBF\r\n");
        // "[D]", "X=" and a lone high surrogate, "Step=1", in UTF-16LE.
        const auto utf16 = [](const char* ascii) {
            QByteArray out;
            for (const char* c = ascii; *c; ++c)
                out += QByteArray(1, *c) + QByteArray(1, '\0');
            return out;
        };
        const QByteArray lone = utf16("X=") + QByteArray("\x00\xD8", 2);
        QTest::newRow("UTF-16 with a lone surrogate")
            << QByteArray("\xFF\xFE") + utf16("[Debug]\r\n") + lone + utf16("\r\nStep=1\r\n")
            << QByteArray("\xFF\xFE") + utf16("[Debug]\r\n") + lone + utf16("\r\nStep=2\r\n");
    }
    void keepsTheBytesOfLinesItDoesNotChange() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        WriteAll(path(), file);
        TIniFile32 ini(path());
        ini.WriteInteger("Debug", "Step", 2);
        QCOMPARE(ReadAll(path()), saved);
    }

    void saveThatCannotHappenFails() {
        // A file in place of the folder: no one, not even root, can create the file.
        WriteAll(dir.filePath("notafolder"), "x");
        TIniFile32 ini(dir.filePath("notafolder/t.ini"));
        try {
            ini.WriteString("A", "x", "1");
            QFAIL("the save did not fail");
        } catch (const EFCreateError& e) {
            QVERIFY(e.message().startsWith("Cannot create file"));
        }
        // The file cannot exist, so this value comes from memory: a failed save still raises its
        // error but does not undo the change in the object.
        QCOMPARE(ini.ReadString("A", "x", ""), QStringLiteral("1"));
    }

    void readOnlyFileIsNotReplaced() {
        WriteAll(path(), "[A]\r\nx=1\r\n");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadUser);
        QVERIFY_THROWS_EXCEPTION(EFCreateError, TIniFile32(path()).WriteString("A", "x", "2"));
        // Write permission is given back because some platforms refuse to delete a read-only file,
        // and init has to remove it before the next test.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(ReadAll(path()), QByteArray("[A]\r\nx=1\r\n"));
    }

    void scrambleRoundTripsOverTheWholeRange() {
        // The fixed values cover zero, both signs, both ends of the int range, and the smallest
        // and largest eight-digit numbers. The smallest int matters because its magnitude has no
        // positive int counterpart.
        QList<qint32> values = {0, 1, -1, 1234, 2147483647, int(-2147483648LL), 10000000, 99999999};
        for (int i = 0; i < 20000; ++i)
            values << qint32(QRandomGenerator::global()->generate());
        for (qint32 v : values) {
            const QString s = ScrambleDigits(v);
            for (const QChar c : s)
                QVERIFY2(c == u'-' || (c >= u'a' && c <= u'z'), qPrintable(s));
            QCOMPARE(UnscrambleDigits(s), v);
        }
    }

    void unscrambleRejectsOtherText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("upper case") << ScrambleDigits(1234).toUpper();
        // Being lower case is not enough: this text contains nothing but lower-case letters and
        // must still be refused.
        QTest::newRow("other letter") << "kkkq";
        QTest::newRow("blank") << " " + ScrambleDigits(5);
    }
    void unscrambleRejectsOtherText() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(EConvertError, UnscrambleDigits(text));
    }

    void scrambledIntRoundTrips_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("product") << 1234;
        QTest::newRow("one digit") << 5;
        QTest::newRow("eight digits") << 98765432;
    }
    void scrambledIntRoundTrips() {
        QFETCH(int, number);
        // The file is not removed between passes, so the first pass creates the key and the later
        // ones overwrite it. The default of -5 matches none of the numbers, so falling back to it
        // would fail the comparison.
        for (int i = 0; i < 50; ++i) {
            WriteIniScrambledInt(path(), "Software", "Id", number);
            QCOMPARE(ReadIniScrambledInt(path(), "Software", "Id", -5), number);
        }
    }

    void readsStoredScrambledForms() {
        // Eight scrambled characters and anything after them; fewer with nothing after.
        WriteAll(path(), "[Software]\r\nId=" + ScrambleDigits(12345678).toLatin1() +
                             "999\r\nShort=" + ScrambleDigits(42).toLatin1() +
                             "\r\nZero=" + ScrambleDigits(0).toLatin1() + "\r\nBad=xyz\r\n");
        // The trailing 999 is ignored because only the first eight characters are decoded.
        QCOMPARE(ReadIniScrambledInt(path(), "Software", "Id", 0), 12345678);
        QCOMPARE(ReadIniScrambledInt(path(), "Software", "Short", 0), 42);
        // A stored zero counts as not set, so the caller gets the default of 77 back.
        QCOMPARE(ReadIniScrambledInt(path(), "Software", "Zero", 77), 77);
        // The default does not cover bad data: text that cannot be decoded throws, and so does a
        // key that is absent. Callers must be ready for EConvertError in both cases.
        QVERIFY_THROWS_EXCEPTION(EConvertError, ReadIniScrambledInt(path(), "Software", "Bad", 0));
        QVERIFY_THROWS_EXCEPTION(EConvertError, ReadIniScrambledInt(path(), "Software", "Missing", 0));
    }
};

QUORVANE_TEST_MAIN(TestIniFiles, QCoreApplication)
#include "tst_inifiles.moc"
