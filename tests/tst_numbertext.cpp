// Number text: the general format both ways, with the default locale's separator.
#include "TestSupport.h"
#include "core/Basic/Errors.h"
#include "core/UnitBasicLib.h"

#include <QLocale>
#include <QTest>

// Turns numbers into text and text back into numbers under several default locales, comparing each
// result with a fixed expectation. Each table row names its locale, and the test makes that the
// default before it calls FloatToStr or StrToFloat, since neither takes a locale as an argument.
// The refusal rows expect an EConvertError that quotes the text, and the last test feeds one
// function's output to the other.
class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    // The default locale is shared by the whole process. Qt Test calls this after each table row
    // too, even a failed one, so a comma locale can't leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void writes_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("7.5") << "C" << 7.5 << "7.5";
        QTest::newRow("three") << "C" << 3.0 << "3";
        QTest::newRow("minus two and a half") << "C" << -2.5 << "-2.5";
        QTest::newRow("zero") << "C" << 0.0 << "0";
        QTest::newRow("0.0001 stays fixed") << "C" << 0.0001 << "0.0001";
        QTest::newRow("0.00005 is exponent") << "C" << 0.00005 << "5E-5";
        QTest::newRow("15 digits stay fixed") << "C" << 123456789012345.0 << "123456789012345";
        // Only 15 significant digits are kept, so the final 56 rounds to 6 and the last digit is
        // lost.
        QTest::newRow("16 digits are exponent") << "C" << 1234567890123456.0 << "1.23456789012346E15";
        // The sum is really 0.30000000000000004; rounding to 15 digits hides the binary error.
        QTest::newRow("rounded to 15 digits") << "C" << 0.1 + 0.2 << "0.3";
        QTest::newRow("player position") << "C" << 12.345 << "12.345";
        QTest::newRow("comma 7.5") << "de_DE" << 7.5 << "7,5";
        QTest::newRow("comma exponent") << "de_DE" << -0.000025 << "-2,5E-5";
        QTest::newRow("no thousands separator") << "en_US" << 1234567.0 << "1234567";
    }
    void writes() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(FloatToStr(value), text);
    }

    void reads_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "C"
                               << "7.5" << 7.5;
        QTest::newRow("blanks around") << "C"
                                       << "  -2.5 " << -2.5;
        QTest::newRow("plus sign") << "C"
                                   << "+3" << 3.0;
        QTest::newRow("leading zero") << "C"
                                      << "03" << 3.0;
        QTest::newRow("exponent") << "C"
                                  << "5E-5" << 0.00005;
        QTest::newRow("lower exponent") << "C"
                                        << "1.5e2" << 150.0;
        QTest::newRow("comma") << "de_DE"
                               << "7,5" << 7.5;
    }
    void reads() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, value);
        QLocale::setDefault(QLocale(locale));
        // QCOMPARE on doubles allows a tiny relative difference, so this doesn't demand identical
        // bits.
        QCOMPARE(StrToFloat(text), value);
    }

    void refuses_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "C"
                               << "";
        QTest::newRow("letters") << "C"
                                 << "abc";
        QTest::newRow("comma under point") << "C"
                                           << "4,5";
        // German uses the point to group thousands, so a lenient reader could drop it and return
        // 45.
        QTest::newRow("point under comma") << "de_DE"
                                           << "4.5";
        QTest::newRow("two separators") << "C"
                                        << "1.2.3";
        QTest::newRow("inner blank") << "C"
                                     << "1 2";
        QTest::newRow("separator only") << "C"
                                        << ".";
        QTest::newRow("time text") << "C"
                                   << "00:00:01";
    }
    void refuses() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        try {
            StrToFloat(text);
            // Reached only if StrToFloat returned normally; QFAIL then records the failure and
            // leaves the function.
            QFAIL("no conversion error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(text));
        }
    }

    void roundTrips() {
        for (const char* name : {"C", "de_DE", "fr_FR"}) {
            QLocale::setDefault(QLocale(name));
            // Each value has at most 15 significant digits, so the text loses nothing. 1e-7 takes
            // the exponent form, the others the fixed one.
            for (double v : {-3.5, 0.75, 11.5, 1e-7, 98765.4321})
                QCOMPARE(StrToFloat(FloatToStr(v)), v);
        }
    }
};

QUORVANE_TEST_MAIN(TestNumberText, QCoreApplication)
#include "tst_numbertext.moc"
