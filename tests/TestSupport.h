// Shared test helpers: waiting, locales, files, running the converter; the
// test videos come from the support library.
#pragma once

#include "MediaSupport.h"

#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// The ceiling for every wait on a condition, in milliseconds. Generous on
// purpose: a wait ends as soon as its condition holds, and a loaded machine may
// take many times longer than a quiet one.
constexpr int Patience = 120000;

// Switches the default locale for one scope, and back to "C" when the scope
// ends, also when a check in it fails.
class ScopedLocale {
public:
    explicit ScopedLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~ScopedLocale() { QLocale::setDefault(QLocale::c()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
};

// A test program's main(): the application object of the given class, the
// "C" locale whatever the machine's settings are, then the tests.
#define QUORVANE_TEST_MAIN(TestClass, AppClass)                                                              \
    int main(int argc, char** argv) {                                                                        \
        AppClass app(argc, argv);                                                                            \
        QLocale::setDefault(QLocale::c());                                                                   \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

// A program folder of its own for each test function: renew() in init(),
// drop() in cleanup().
class FreshFolder {
public:
    void renew() { m_dir = std::make_unique<QTemporaryDir>(); }
    void drop() { m_dir.reset(); }
    // The folder with a trailing separator, as AppPath has it.
    QString path() const { return m_dir->path() + u'/'; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QByteArray ReadAll(const QString& path);
// Writes a whole file; fails the test when it cannot.
void WriteAll(const QString& path, const QByteArray& bytes);

// The folder with the built program, Report.exe and the INI files.
QString BinDir();

// Writes a stand-in converter script to path, for the runner's own tests:
//   Report.exe SECONDS LOG NAME [RESULT]   sleeps, then writes RESULT if named
//   Report.exe until LOG NAME RELEASE      runs until the file RELEASE exists
//   Report.exe deaf LOG NAME               hangs, deaf to SIGTERM (and ends
//                                          after two minutes, should no one kill it)
//   Report.exe fail LOG NAME RESULT        says why on stderr, makes nothing
//   Report.exe half LOG NAME RELEASE       says it is half done, then runs
//                                          until RELEASE exists
// Each writes "start NAME" to LOG first and "end NAME" last.
void WriteStandInConverter(const QString& path);
// The ids of the processes this test program started that are still there
// (the converters it ran, above all), one a line; "" when none is.
QString OwnChildren();
// The lines of a text file.
QStringList ReadLines(const QString& path);

// Runs a converter command line, split as the program's runner splits it;
// returns the exit code and, if asked, what the converter wrote to stderr.
int RunConverterLine(const QString& line, QString* errors = nullptr);

// The indices of one GIF image's LZW data (its minimum code size, then its
// sub-blocks and the terminator), read as a strict decoder reads them: every
// code at the width the table then has, up to the end code. Nothing (and a
// warning) when the data is not well formed.
std::vector<uint8_t> DecodeLzw(const std::vector<uint8_t>& data);

// What is wrong with a GIF file for a strict decoder: "" when each image's
// codes decode, to their end code, into as many pixels as the image has.
QString StrictGifProblems(const QString& gif);

// How close a picture is to a video's frame at a moment: ffmpeg's PSNR over
// Y, U and V, in dB; 0 when it cannot tell.
double PsnrAgainstFrame(const QString& picture, const QString& video, double seconds);
