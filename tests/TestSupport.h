// Shared test helpers: dialogs that never block, temporary program folders,
// and small videos made with ffmpeg's lavfi sources.
#pragma once

#include "Platform/Dialogs.h"

#include <QSize>
#include <QString>
#include <QStringList>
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

double ProbeDuration(const QString& path);
QSize ProbeSize(const QString& path);
int ProbeFrameCount(const QString& path);
