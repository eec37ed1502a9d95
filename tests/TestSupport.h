// Shared test helpers: dialogs that never block, temporary program folders,
// and small videos made with ffmpeg's lavfi sources.
#pragma once

#include "Platform/Dialogs.h"

#include <QImage>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

class QDialog;

// Records every message and answers the pickers with canned values.
class FakeDialogs : public PlatformDialogs {
public:
    FakeDialogs() { SetDialogs(this); }
    ~FakeDialogs() override { SetDialogs(nullptr); }

    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
    QStringList openFiles(QWidget*, const QString& filter, int& filterIndex, bool multiSelect) override {
        lastFilter = filter;
        lastFilterIndex = filterIndex;
        lastMultiSelect = multiSelect;
        return filesToOpen;
    }
    QString pickFolder(QWidget*, const QString& title) override {
        lastPickTitle = title;
        return folderToPick;
    }
    void shellOpen(const QString& target) override { opened << target; }
    void showModal(QDialog& dialog) override;

    QStringList messages;
    QStringList errors;
    QStringList opened;
    QStringList filesToOpen;
    QString folderToPick;
    QString lastFilter;
    int lastFilterIndex = 0;
    bool lastMultiSelect = false;
    QString lastPickTitle;
    int modalShown = 0;
    // Runs while a modal window is shown; the window is closed afterwards if still open.
    std::function<void(QDialog&)> onModal;
};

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

QByteArray ReadAll(const QString& path);
// Writes a whole file; fails the test when it cannot.
void WriteAll(const QString& path, const QByteArray& bytes);

// The folder with the built program, Report.exe and the INI files.
QString BinDir();

// Runs a program and returns its standard output; fails the test when it cannot start.
QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr);

// Runs a converter command line, split as the program's runner splits it;
// returns the exit code and, if asked, what the converter wrote to stderr.
int RunConverterLine(const QString& line, QString* errors = nullptr);

// Makes a test video: a moving pattern with a tone, of the given length and size.
void MakeClip(const QString& path, double seconds, QSize size = {160, 120}, int fps = 25);

// Makes a test video whose frames say their own time, over a tone: the top
// half of every frame of second k is one flat grey (the greys repeat every
// 12 s), the bottom half a grey that tells the frame's place in its second.
void MakeTimedClip(const QString& path, double seconds, QSize size = {160, 120}, int fps = 30);
// Which second of a timed clip a picture shows; -1 when its top half is no
// second's grey.
int SecondShown(const QImage& picture);
// The moment of a timed clip a picture shows, in seconds (modulo 12); -1 when
// it is not a frame of such a clip.
double TimeShown(const QImage& picture);
// The frame of a video at a moment, as a picture.
QImage FrameAt(const QString& video, double seconds);

double ProbeDuration(const QString& path);
QSize ProbeSize(const QString& path);
int ProbeFrameCount(const QString& path);
