// Shared test helpers: waiting, locales, files, running the converter; the
// test videos come from the support library.
#pragma once

#include "MediaSupport.h"
#include "core/Commands.h"

#include <QEvent>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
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

// Bytes of a number, most significant first, and a box of ISO's file
// format (QuickTime, MP4, HEIF) of that type around its contents.
QByteArray BigEndian(quint64 value, int bytes);
QByteArray IsoBox(const char* type, const QByteArray& contents);

// exiftool's view of a file: tag name (with its group) to value.
QJsonObject ExifOf(const QString& file, const QStringList& options = {});

// The rest of the first line of a report that begins with caption, without
// the blanks around it; "" when none does.
QString LineAfter(const QString& report, const QString& caption);

// The folder with the built program, Report.exe and the INI files.
QString BinDir();

// A test clip made once for the whole test program: the first call with a
// name makes it with make(path), in a folder that lasts as long as the
// program; later calls give the same path. "" (and a failed check) when it
// could not be made. Tests read shared clips and never change them.
QString SharedClip(const QString& name, const std::function<bool(const QString& path)>& make);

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
// Calls back each time the object it watches is shown (the progress panel).
class PanelWatcher : public QObject {
public:
    explicit PanelWatcher(std::function<void()> onShow) : m_onShow(std::move(onShow)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            m_onShow();
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// A tmpfs of the given size mounted on a new folder, for as long as it lives;
// mounting needs root, and without it nothing is mounted.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    // Writes a file there until the disk takes no more.
    void fill() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// The ids of the processes this test program started that are still there
// (the converters it ran, above all), one a line; "" when none is.
QString OwnChildren();
// The lines of a text file.
QStringList ReadLines(const QString& path);

// The converter as the tests run it: the built Report.exe.
QString Converter();
// Makes the pair of the advanced page (the clip from start to end, the
// still at photo) of a video into folder, with the built converter; its
// names. A line that fails fails the test.
LivePhotoTarget MakeAdvancedPair(const QString& video, const QString& folder, const QString& start,
                                 const QString& end, const QString& photo);
// A copy of the converter in a folder of out's without the pictures module
// beside it: the converter with ffmpeg alone. "" when it cannot be made.
QString ConverterAlone(const QTemporaryDir& out);

// Argument lists between Qt's strings and the converter's.
std::vector<std::string> Std(const QStringList& list);
QStringList ToQt(const std::vector<std::string>& list);
// ffmpeg's arguments without the read rules every file input gets (which
// tst_plan's readsInputsAsMediaAlone looks at), so that the rest reads as
// a command.
QStringList WithoutReadRules(const std::vector<std::string>& list);
// Runs Report.exe with an ffmpeg and an ffprobe that fail ahead of the real
// ones on its PATH: what it makes then comes from its own module. Returns
// its exit code, -1 when it crashed.
int RunWithFailingFfmpeg(const QStringList& args, const QString& scratch);

// A GIF's frames as a viewer shows them, each with the moment it appears
// and how long it stays, in milliseconds.
struct ShownFrame {
    QImage picture;
    double at = 0;
    int delay = 0;
};
// Nothing, with a warning, for a GIF that a strict decoder refuses.
QList<ShownFrame> GifFrames(const QString& gif);
// The first frame of a GIF of a timed clip that is not the size asked for,
// or does not show the moment at which it appears: the clip's nearest frame,
// its time read from its greys, which the palette may shift a little. Each
// frame is turned back by rotate degrees first, as the clip was made. ""
// when every frame is right.
QString FrameOffItsMoment(const QList<ShownFrame>& frames, QSize size, int fps, int rotate = 0);

// Takes the default frame duration out of a WebM's track header, as a
// recorder that writes frames as they come leaves it out: the element becomes
// padding of the same size, so nothing else moves.
bool DropWebmFrameDurations(const QString& path);

// Runs a converter command line, split as the program's runner splits it;
// returns the exit code and, if asked, what the converter wrote to stderr.
int RunConverterLine(const QString& line, QString* errors = nullptr);
// The same of the built Report.exe with the arguments as they are.
int RunConverter(const QStringList& args, QString* errors = nullptr);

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
