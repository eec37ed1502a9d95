// Live Photo pairs from a video: the easy page with its thumbnails, the
// advanced page with the real player, and the preview window. Runs with a
// display, since the player shows real video.
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/EarlierPair.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "gui/Controls/TImage.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"
#include "gui/UnitPrview.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// A child process of this one by its name; 0 when there is none.
pid_t ChildNamed(const QString& name) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...
        const QString line = QString::fromUtf8(stat.readAll());
        const int open = line.indexOf(u'('), close = line.lastIndexOf(u')');
        if (open < 0 || close < open)
            continue;
        const QStringList after = line.mid(close + 2).split(u' ');
        if (line.mid(open + 1, close - open - 1) == name && after.size() > 1 &&
            after[1].toLongLong() == ::getpid())
            return pid;
    }
    return 0;
}

} // namespace

class TestLivePhoto : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip12;
    StandInDialogs* dialogs = nullptr;
    ProgramWindows* windows = nullptr;
    TFormMain* form = nullptr;
    TfrmPrview* preview = nullptr;

    void openEasy(const QString& file) {
        dialogs->filesToOpen = {file};
        form->btnOpenVideo->click();
    }
    void openAdvanced(const QString& file) {
        dialogs->filesToOpen = {file};
        form->btnOpenVideo2->click();
    }
    QString out(const QString& name) const { return OutputPath + u'/' + name; }
    // The pair in the output folder: a clip of that length and size, a still
    // of the source's moment, and the clip's marker on the frame of that moment.
    void checkPair(double seconds, QSize size, double moment) {
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        QVERIFY(qAbs(ProbeDuration(out("ouput.mov")) - seconds) < 0.15);
        QCOMPARE(ProbeSize(out("ouput.mov")), size);
        QImageReader reader(out("ouput.jpg"));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage still = reader.read();
        QCOMPARE(still.size(), size);
        QVERIFY2(qAbs(TimeShown(still) - moment) < 0.05, qPrintable(QString::number(TimeShown(still))));
        int code = -1;
        const QString report = RunTool(BinDir() + "Report.exe",
                                       {"--check-live-photo", out("ouput.jpg"), out("ouput.mov")}, &code);
        QCOMPARE(code, 0);
        const QRegularExpressionMatch marker =
            QRegularExpression("Still-image time: +([0-9.]+) s").match(report);
        QVERIFY2(marker.hasMatch(), qPrintable(report));
        const double shown = TimeShown(FrameAt(out("ouput.mov"), marker.captured(1).toDouble()));
        QVERIFY2(qAbs(shown - moment) < 0.05, qPrintable(report + QString::number(shown)));
    }

private slots:
    void initTestCase() {
        AppPath = BinDir();
        SoftwareName = QStringLiteral("Quorvane");
        qputenv("APPDATA", dir.filePath("app data").toUtf8());
        QDir().mkpath(dir.filePath("app data"));
        clip12 = dir.filePath("twelve «seconds» it's.mp4");
        QVERIFY(MakeTimedClip(clip12, 12));
    }
    void init() {
        dialogs = new StandInDialogs;
        windows = new ProgramWindows;
        form = &windows->main();
        preview = frmPrview;
        SelectedFrameIndex = 0;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        delete windows;
        delete dialogs;
    }

    // ---- easy page

    void opensVideoIntoThumbnails() {
        form->pgc1->setCurrentWidget(form->ts3);
        openEasy(clip12);
        QCOMPARE(form->lblOpenVideo->text(), clip12);
        QCOMPARE(form->lvVideo->count(), 12);
        QCOMPARE(form->ilVideo.size(), 12);
        QCOMPARE(form->ilVideo.first().size(), QSize(100, 100));
        // Thumbnail k is the frame at second k.
        for (int k = 0; k < form->ilVideo.size(); ++k)
            QVERIFY2(qAbs(TimeShown(form->ilVideo[k]) - k) < 0.02,
                     qPrintable(QStringLiteral("%1: %2").arg(k).arg(TimeShown(form->ilVideo[k]))));
        QCOMPARE(ScreenshotCount, 12);
        QCOMPARE(QDir(TempPath).entryList({"screenshot*"}, QDir::Files).size(), 0);
        QCOMPARE(form->lvVideo->gridSize(), QSize(125, 125));
        // The 4:3 pictures keep their proportions in their squares, 100 x 75
        // in the middle; each names its second; the first is shown picked,
        // as the pair is made of it until another is picked.
        const QImage first = form->ilVideo.first();
        QCOMPARE(qAlpha(first.pixel(50, 5)), 0);
        QCOMPARE(qAlpha(first.pixel(50, 94)), 0);
        QCOMPARE(qAlpha(first.pixel(50, 14)), 255);
        QCOMPARE(qAlpha(first.pixel(50, 85)), 255);
        QCOMPARE(form->lvVideo->item(3)->toolTip(), QStringLiteral("Second 3"));
        QVERIFY(form->lvVideo->item(0)->isSelected());
        QCOMPARE(form->lvVideo->selectedItems().size(), 1);
        QVERIFY(!dialogs->lastMultiSelect);
        QVERIFY(form->btnOpenVideo->isEnabled());

        // Selecting titles the window with the index.
        form->lvVideo->item(5)->setSelected(true);
        QCOMPARE(SelectedFrameIndex, 5);
        QCOMPARE(form->windowTitle(), QStringLiteral("5"));
        form->lvVideo->item(0)->setSelected(true);
        QCOMPARE(SelectedFrameIndex, 0);
        form->lvVideo->clearSelection();
        QCOMPARE(SelectedFrameIndex, -1);
        form->lvVideoDblClick();
        QCOMPARE(dialogs->modalShown, 0);

        // A cancelled dialog empties the list and keeps the path.
        dialogs->filesToOpen.clear();
        form->btnOpenVideo->click();
        QCOMPARE(form->lvVideo->count(), 0);
        QCOMPARE(form->lblOpenVideo->text(), clip12);
    }

    void loadsOnlyScreenshotsWithoutGaps() {
        const QImage red = QImage(QStringLiteral(QUORVANE_TEST_DATA) + "stale.jpg");
        for (int i : {1, 2, 3, 4, 5, 7})
            QVERIFY(red.save(TempPath + "/screenshot" + QString::number(i) + ".jpg"));
        form->LoadThumbnails();
        QCOMPARE(form->ilVideo.size(), 5);
        QCOMPARE(ScreenshotCount, 5);
        QCOMPARE(QDir(TempPath).entryList({"screenshot*"}, QDir::Files), QStringList{"screenshot7.jpg"});
        QFile::remove(TempPath + "/screenshot7.jpg");
    }

    void fileThatIsNotAVideoGivesNoThumbnails() {
        const QString text = dir.filePath("words.mp4");
        WriteAll(text, "no video here");
        openEasy(text);
        QCOMPARE(form->lvVideo->count(), 0);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].contains("words.mp4"));
        // With the converter's own reason, in words, and ffmpeg's behind "Show Details".
        QVERIFY2(dialogs->messages[0].contains(
                     "words.mp4 is not a video the converter can read, or it is damaged."),
                 qPrintable(dialogs->messages[0]));
        QVERIFY2(dialogs->details[0].contains("Invalid data"), qPrintable(dialogs->details[0]));
    }

    void cancelledOpeningKeepsThePicturesSoFar() {
        const QString clip = dir.filePath("a long one.mp4");
        // Grain and one keyframe only: each picture needs every frame before
        // it decoded, so that the opening lasts long enough to be cancelled
        // on its way.
        QVERIFY(RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=60,noise=alls=20:allf=t", "-c:v",
             "libx264", "-preset", "ultrafast", "-crf", "26", "-g", "1800", "-sc_threshold", "0", clip}));
        // Cancel once some pictures are made. The job handles events only
        // now and then, which a fast converter may not outlast: a watcher
        // holds the converter still as soon as its first picture is written,
        // and Cancel is clicked while it is held.
        std::atomic<pid_t> held{0};
        std::atomic<bool> watching{true};
        std::thread watcher([&] {
            while (watching && held == 0) {
                const pid_t converter = ChildNamed("Report.exe");
                const QStringList series =
                    QDir(TempPath).entryList({".quorvane-series-*"}, QDir::Dirs | QDir::Hidden);
                if (converter > 0 && !series.isEmpty() &&
                    !QDir(TempPath + u'/' + series.first()).entryList({"*.jpg"}, QDir::Files).isEmpty()) {
                    ::kill(converter, SIGSTOP);
                    held = converter;
                }
            }
        });
        bool cancelled = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (cancelled || held == 0 || !form->btnCancel->isEnabled())
                return;
            cancelled = true;
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
            ::kill(held, SIGCONT);
        });
        watch.start(20);
        openEasy(clip);
        watch.stop();
        watching = false;
        watcher.join();
        if (held != 0)
            ::kill(held, SIGCONT);
        QVERIFY(cancelled);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("Opening \"" + clip + "\" was cancelled."),
                 qPrintable(dialogs->messages[0]));
        QVERIFY2(form->lvVideo->count() >= 1 && form->lvVideo->count() < 60,
                 qPrintable(QString::number(form->lvVideo->count())));
        QCOMPARE(ScreenshotCount, form->lvVideo->count());
        QVERIFY(form->isEnabled());
    }

    void refusesWithoutAVideo() {
        form->btnVideoToLp->click();
        form->btnPreview->click();
        QCOMPARE(dialogs->messages, QStringList({"Open a video first.", "Open a video first."}));
    }

    void easyPreviewShowsAndCleansUp() {
        openEasy(clip12);
        QListWidgetItem* picked = form->lvVideo->item(6);
        QVERIFY(picked);
        picked->setSelected(true);
        QSize shown;
        dialogs->onModal = [&](QDialog& d) {
            shown = preview->img1->picture().size();
            QVERIFY(d.isVisible());
            QVERIFY(!preview->WindowsMediaPlayer1->isVisible());
            QVERIFY(QFile::exists(TempPath + "/temp.mov"));
            QVERIFY(QFile::exists(TempPath + "/temp.jpg"));
        };
        form->lvVideoDblClick();
        QCOMPARE(dialogs->modalShown, 1);
        QCOMPARE(shown, QSize(160, 120));
        QCOMPARE(preview->MediaFile, TempPath + "/temp.mov");
        QCOMPARE(preview->ImageFile, TempPath + "/temp.jpg");
        QVERIFY(!QFile::exists(TempPath + "/temp.mov"));
        QVERIFY(!QFile::exists(TempPath + "/temp.jpg"));
    }

    void easyConvertWritesThePair_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QSize>("size");
        QTest::newRow("middle") << "C" << 6 << "3" << false << QSize(160, 120);
        QTest::newRow("length 1") << "C" << 5 << "1" << false << QSize(160, 120);
        QTest::newRow("length 10") << "C" << 6 << "10" << false << QSize(160, 120);
        QTest::newRow("first screenshot") << "C" << 0 << "3" << false << QSize(160, 120);
        QTest::newRow("last screenshot") << "C" << 11 << "3" << false << QSize(160, 120);
        QTest::newRow("comma locale") << "de_DE" << 4 << "2" << false << QSize(160, 120);
        QTest::newRow("custom size") << "C" << 4 << "2" << true << QSize(80, 60);
    }
    void easyConvertWritesThePair() {
        QFETCH(QString, locale);
        QFETCH(int, index);
        QFETCH(QString, length);
        QFETCH(bool, custom);
        QFETCH(QSize, size);
        {
            ScopedLocale scoped(locale);
            openEasy(clip12);
            QListWidgetItem* picked = form->lvVideo->item(index);
            QVERIFY(picked);
            picked->setSelected(true);
            form->edtTimeLength->setText(length);
            form->chkCustem->setChecked(custom);
            form->edtWidth->setText("80");
            form->edtHeight->setText("60");
            form->btnVideoToLp->click();
        }
        // A clip asked to start before the video starts at its beginning; none
        // reaches past its end.
        const double clipStart = qMax(0.0, index - length.toDouble() / 2);
        checkPair(qMin(length.toDouble(), 12.0 - clipStart), size, index);
        QVERIFY(dialogs->opened.isEmpty()); // the media list is empty
    }

    // Said before anything is asked: an earlier pair in the folder brings
    // no question about replacing it first.
    void emptyLengthIsAConversionError() {
        openEasy(clip12);
        form->edtTimeLength->clear();
        form->ConvertTaskList = QStringList{"old"};
        WriteAll(OutputPath + "/ouput.mov", "an earlier clip");
        WriteAll(OutputPath + "/ouput.jpg", "an earlier still");
        form->btnVideoToLp->click();
        QCOMPARE(dialogs->errors, QStringList{"'' is not a valid floating point value"});
        QCOMPARE(dialogs->choices.size(), 0);
        QVERIFY(form->ConvertTaskList.isEmpty());
        QCOMPARE(ReadAll(OutputPath + "/ouput.mov"), QByteArray("an earlier clip"));
    }

    // ---- advanced page

    void advancedChecksTheBoxesInOrder_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("message");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "Photo Time error.";
        QTest::newRow("start empty") << ""
                                     << "4"
                                     << "3"
                                     << "Start Time error.";
        QTest::newRow("end empty") << "2"
                                   << ""
                                   << "3"
                                   << "End Time error.";
        QTest::newRow("no video") << "2"
                                  << "4"
                                  << "3"
                                  << "Open a video first.";
    }
    void advancedChecksTheBoxesInOrder() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, photo);
        QFETCH(QString, message);
        form->edtStartTime->setText(start);
        form->edtEndTime->setText(end);
        form->edtPhoto->setText(photo);
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->messages, QStringList{message});
    }

    void failedPairKeepsTheEarlierOneAndSaysSo() {
        openAdvanced(clip12);
        ForceFolder(OutputPath);
        WriteAll(out("ouput.mov"), "an earlier clip");
        WriteAll(out("ouput.jpg"), "an earlier still");
        // The end lies before the start.
        form->edtStartTime->setText("5");
        form->edtEndTime->setText("2");
        form->edtPhoto->setText("3");
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("The converter could not make:") &&
                     dialogs->messages[0].contains("ouput.mov"),
                 qPrintable(dialogs->messages[0]));
        QCOMPARE(ReadAll(out("ouput.mov")), QByteArray("an earlier clip"));
        // The photo command did not run: the earlier pair stays whole.
        QCOMPARE(ReadAll(out("ouput.jpg")), QByteArray("an earlier still"));
        QVERIFY(form->isEnabled());
    }

    // A second pair into a folder that holds one asks first: "Replace" gives
    // the new pair the names (the earlier is gone), "Keep both" gives the
    // new one "ouput (2)" and keeps the earlier whole, "Cancel" runs
    // nothing; an answer kept for the session is not asked again.
    void secondPairAsksFirst_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QStringList>("pairs"); // the names of the pairs there after the third job
        QTest::newRow("replace") << 0 << false << QStringList{"ouput"};
        QTest::newRow("keep both") << 1 << false << QStringList{"ouput", "ouput (2)", "ouput (3)"};
        QTest::newRow("keep both, for the session")
            << 1 << true << QStringList{"ouput", "ouput (2)", "ouput (3)"};
        QTest::newRow("cancel") << 2 << false << QStringList{"ouput"};
    }
    void secondPairAsksFirst() {
        QFETCH(int, answer);
        QFETCH(bool, remember);
        QFETCH(QStringList, pairs);
        const QString folder =
            dir.filePath("pairs asked " + QString::number(answer) + (remember ? " kept" : ""));
        QVERIFY(QDir().mkpath(folder));
        form->edtOutPutFolder->setText(folder);
        OutputPath = folder;
        openAdvanced(clip12);
        form->edtStartTime->setText("1");
        form->edtEndTime->setText("2");
        form->edtPhoto->setText("1.5");
        dialogs->choiceAnswers = {answer};
        dialogs->rememberAnswer = remember;
        QMap<QString, QByteArray> first;
        for (int job = 1; job <= 3; ++job) {
            form->btnVideoToLp2->click();
            QCOMPARE(dialogs->messages, QStringList());
            if (job == 1) {
                // Nothing there yet: nothing to ask.
                QCOMPARE(dialogs->choices.size(), 0);
                first = {{"mov", ReadAll(out("ouput.mov"))}, {"jpg", ReadAll(out("ouput.jpg"))}};
            }
        }
        QCOMPARE(dialogs->choices.size(), remember ? 1 : 2);
        QVERIFY2(dialogs->choices.first().contains("\"ouput.mov\", \"ouput.jpg\""),
                 qPrintable(dialogs->choices.first()));
        QStringList files;
        for (const QString& pair : pairs) {
            files << pair + ".jpg" << pair + ".mov";
            int code = -1;
            const QString report =
                RunTool(BinDir() + "Report.exe",
                        {"--check-live-photo", out(pair + ".jpg"), out(pair + ".mov")}, &code);
            QVERIFY2(code == 0, qPrintable(pair + ": " + report));
        }
        files.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
        // The first pair is there as it was, unless it was replaced.
        QCOMPARE(ReadAll(out("ouput.mov")) == first["mov"], answer != 0);
        QCOMPARE(ReadAll(out("ouput.jpg")) == first["jpg"], answer != 0);
    }

    // A photo time outside the clip is refused before anything runs, with
    // the clip's range; the earlier pair stays as it was.
    void advancedPhotoOutsideTheClipIsRefused_data() {
        QTest::addColumn<QString>("photo");
        QTest::newRow("before the start") << "1,5";
        QTest::newRow("after the end") << "6";
    }
    void advancedPhotoOutsideTheClipIsRefused() {
        QFETCH(QString, photo);
        ScopedLocale german("de_DE");
        openAdvanced(clip12);
        ForceFolder(OutputPath);
        QFile::remove(out("ouput.mov"));
        WriteAll(out("ouput.jpg"), "an earlier still");
        form->ConvertTaskList = QStringList{"kept"};
        form->edtStartTime->setText("2");
        form->edtEndTime->setText("4,5");
        form->edtPhoto->setText(photo);
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->messages, QStringList{"The photo time, " + photo +
                                                " s, lies outside the clip, which runs from 2 to 4,5 s. "
                                                "Choose a photo time within the clip."});
        QCOMPARE(form->ConvertTaskList, QStringList{"kept"});
        QVERIFY(!QFile::exists(out("ouput.mov")));
        QCOMPARE(ReadAll(out("ouput.jpg")), QByteArray("an earlier still"));
    }

    // A pair is made whole or not at all: for each way its still can fail,
    // the earlier pair of the same names is there as it was, whole and
    // matching, and no new clip stands beside it, and nothing hidden is left.
    void failedStillKeepsTheEarlierPair_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("the photo past the video's end") << "past the end";
        QTest::newRow("stopped with Cancel") << "cancel";
        QTest::newRow("the converter killed") << "kill";
        QTest::newRow("the disk full") << "disk full";
    }
    void failedStillKeepsTheEarlierPair() {
        QFETCH(QString, fault);
        // The output folder on a small disk of its own for the full disk,
        // which needs root.
        std::unique_ptr<SmallDisk> small;
        QString folder = dir.filePath("pairs " + fault);
        if (fault == "disk full") {
            small = std::make_unique<SmallDisk>(4096);
            if (!small->mounted())
                QSKIP("mounting a small disk needs root");
            folder = small->path();
        }
        QVERIFY(QDir().mkpath(folder));
        form->edtOutPutFolder->setText(folder);
        OutputPath = folder;
        // The earlier pair.
        const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), folder);
        for (const QString& line : AdvancedLivePhotoCommands(AppPath, clip12, "1", "3", "2", pair))
            QCOMPARE(RunConverterLine(line), 0);
        const QByteArray clip = ReadAll(pair.clipPath());
        const QByteArray photo = ReadAll(pair.photoPath());

        // A still is made in a blink; one that a stop or a kill is to reach
        // while it is made comes of a video with one keyframe long before it.
        const bool slow = fault == "cancel" || fault == "kill";
        const QString video = slow ? SharedClip("one keyframe.mp4",
                                                [](const QString& path) {
                                                    return MakeTimedClip(path, 40, {640, 360}, 30, 1200);
                                                })
                                   : clip12;
        openAdvanced(video);
        form->edtStartTime->setText(fault == "past the end" ? "11" : slow ? "36" : "6");
        form->edtEndTime->setText(fault == "past the end" ? "14" : slow ? "38" : "8");
        form->edtPhoto->setText(fault == "past the end" ? "13" : slow ? "37" : "7");
        // The fault comes as the still's task starts.
        PanelWatcher watcher([&] {
            if (!form->lblTask->text().startsWith("2 of 2"))
                return;
            if (fault == "cancel") {
                QTimer::singleShot(0, form->btnCancel, &QPushButton::click);
            } else if (fault == "kill") {
                QTimer::singleShot(0, [&] {
                    QTRY_VERIFY_WITH_TIMEOUT(!OwnChildren().isEmpty(), Patience);
                    for (const QString& pid : OwnChildren().split(u'\n'))
                        ::kill(pid_t(pid.toLongLong()), SIGKILL);
                });
            } else if (fault == "disk full") {
                small->fill();
            }
        });
        form->PanelProgress->installEventFilter(&watcher);
        form->btnVideoToLp2->click();
        QFile::remove(folder + "/filler");

        QCOMPARE(dialogs->messages.size(), 1);
        if (fault == "disk full")
            QVERIFY2(dialogs->messages.first().contains("No space left on device"),
                     qPrintable(dialogs->messages.first()));
        QCOMPARE(ReadAll(pair.clipPath()), clip);
        QCOMPARE(ReadAll(pair.photoPath()), photo);
        int code = -1;
        RunTool(BinDir() + "Report.exe", {"--check-live-photo", pair.photoPath(), pair.clipPath()}, &code);
        QCOMPARE(code, 0);
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // What a killed converter had begun stays, hidden, until the next
        // job of those names takes it away.
        if (fault == "kill")
            left = left.filter(QRegularExpression("^(?!\\.ouput\\.quorvane-\\d+-)"));
        QCOMPARE(left, QStringList({"ouput.jpg", "ouput.mov"}));
    }

    // A program that ended mid-job left an earlier pair hidden: the next
    // pair of those names puts it back first, and it is replaced as any.
    void earlierPairLeftHiddenIsPutBack() {
        const QString folder = dir.filePath("pairs left hidden");
        QVERIFY(QDir().mkpath(folder));
        // A pid that no process has: the program that hid it is gone.
        const qint64 gone = 4194304;
        WriteAll(EarlierPair::HiddenName(folder + "/ouput.mov", gone, 2), "an earlier clip");
        WriteAll(EarlierPair::HiddenName(folder + "/ouput.jpg", gone, 2), "an earlier still");
        WriteAll(folder + "/ouput.mov", "half a new clip");
        {
            EarlierPair earlier(folder + "/ouput.mov", folder + "/ouput.jpg");
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
            earlier.restore();
        }
        QCOMPARE(ReadAll(folder + "/ouput.mov"), QByteArray("an earlier clip"));
        QCOMPARE(ReadAll(folder + "/ouput.jpg"), QByteArray("an earlier still"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // Half of a group being removed is removed.
        WriteAll(EarlierPair::HiddenName(folder + "/ouput.jpg", gone, 2), "left of an earlier still");
        EarlierPair(folder + "/ouput.mov", folder + "/ouput.jpg").keepNew();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // ---- Motion Photos

    // A Motion Photo made of the clip's seconds 2 to 10, its key photo at
    // the clip's 7.4 s (5.4 s into its movie).
    QString motionPhoto(const QString& folder) {
        const LivePhotoTarget pair = MakeAdvancedPair(clip12, folder, "2", "10", "7.4");
        const QString made = folder + "/PXL_20240101 it's.MP.jpg";
        [&] {
            QCOMPARE(
                RunTool(BinDir() + "Report.exe", {"--motion-photo", pair.photoPath(), pair.clipPath(), made}),
                QString());
        }();
        QFile::remove(pair.photoPath());
        QFile::remove(pair.clipPath());
        return made;
    }

    // Opened on either page, a Motion Photo is its movie, picked at the
    // moment the photo marks; the pair of it keeps that moment.
    void motionPhotoOpensAtItsKeyPhoto() {
        QTemporaryDir source;
        const QString photo = motionPhoto(source.path());
        QVERIFY(QFile::exists(photo));

        form->pgc1->setCurrentWidget(form->ts3);
        openEasy(photo);
        QCOMPARE(form->lblOpenVideo->text(), photo);
        QCOMPARE(form->lvVideo->count(), 8);
        QCOMPARE(SelectedFrameIndex, 5);
        QVERIFY(dialogs->messages.isEmpty());

        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(photo);
        QCOMPARE(form->lblOpenVideo2->text(), photo);
        QCOMPARE(form->edtStartTime->text(), QStringLiteral("0"));
        QCOMPARE(form->edtEndTime->text(), QStringLiteral("8"));
        QCOMPARE(form->edtPhoto->text(), QStringLiteral("5.4"));
        TMediaPlayer* player = form->WindowsMediaPlayer2;
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPlaying), Patience);
        player->setCurrentPosition(5.4);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(TimeShown(player->videoSurface()->grab().toImage()) - 7.4) < 0.05,
                                 Patience);
        form->btnVideoToLp2->click();
        checkPair(8.0, QSize(160, 120), 7.4);
        // The key photo left as it is: the still is the photo itself, pixel
        // for pixel, not a frame of its movie made again.
        QVERIFY(QImage(out("ouput.jpg")) == QImage(photo));
        QVERIFY(form->ConvertTaskList.first().contains(" --live-photo-pair "));
        // A moment the user chose is a frame of the movie.
        form->edtPhoto->setText("5");
        form->btnVideoToLp2->click();
        QVERIFY(qAbs(TimeShown(QImage(out("ouput.jpg"))) - 7.0) < 0.05);
        // The player's copy of the movie goes with the next video.
        openAdvanced(clip12);
        QCOMPARE(QDir(TempPath).entryList({"motion-photo*"}), QStringList());
    }

    // A HEIF Motion Photo (its movie in an mpvd box, as Samsung's HEIC ones
    // keep it) opened on the advanced page and converted as it opens: the
    // still is its photo at its full size, upright, dated as the photo.
    void heifMotionPhotoPairIsItsPhoto() {
        QTemporaryDir source;
        const QString fixture = QStringLiteral(QUORVANE_FIXTURES "iphone15pro-live-photo/");
        const QString mp4 = source.filePath("movie.mp4");
        QVERIFY(RunFfmpeg(
            {"-i", fixture + "IMG_4394.mov", "-map", "0:v:0", "-an", "-c:v", "copy", "-f", "mp4", mp4}));
        const QByteArray movie = ReadAll(mp4);
        const QString photo = source.filePath("20250806_171422.heic");
        WriteAll(photo, ReadAll(fixture + "IMG_4394.HEIC") + IsoBox("mpvd", movie));

        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(photo);
        QCOMPARE(form->lblOpenVideo2->text(), photo);
        QCOMPARE(form->edtStartTime->text(), QStringLiteral("0"));
        form->btnVideoToLp2->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ConvertTaskList.isEmpty() && QFile::exists(out("ouput.jpg")),
                                 Patience);
        QVERIFY(form->ConvertTaskList.first().contains(" --live-photo-pair "));
        QTRY_COMPARE_WITH_TIMEOUT(QImageReader(out("ouput.jpg")).size(), QSize(3024, 4032), Patience);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // A Live Photo's movie opens at its key photo too, and the Motion Photo
    // written of it keeps that moment; a movie that is none opens as it did.
    void livePhotoMovieOpensAtItsKeyPhoto() {
        QTemporaryDir source;
        const LivePhotoTarget pair = MakeAdvancedPair(clip12, source.path(), "2", "10", "7.4");
        const QString plain = source.filePath("plain.mov");
        QVERIFY(RunFfmpeg({"-i", clip12, "-t", "3", "-c", "copy", plain}));

        form->pgc1->setCurrentWidget(form->ts4);
        form->edtStartTime->setText("1");
        form->edtEndTime->setText("2");
        form->edtPhoto->setText("1.5");
        openAdvanced(plain);
        QCOMPARE(form->edtPhoto->text(), QStringLiteral("1.5"));
        openAdvanced(pair.clipPath());
        QCOMPARE(form->edtStartTime->text(), QStringLiteral("0"));
        QCOMPARE(form->edtEndTime->text(), QStringLiteral("8"));
        QCOMPARE(form->edtPhoto->text(), QStringLiteral("5.4"));
        QVERIFY(dialogs->messages.isEmpty());

        const QString folder = dir.filePath("of a Live Photo");
        QVERIFY(QDir().mkpath(folder));
        form->edtOutPutFolder->setText(folder);
        OutputPath = folder;
        form->chkMotionPhoto->setChecked(true);
        form->btnVideoToLp2->click();
        form->chkMotionPhoto->setChecked(false);
        checkPair(8.0, QSize(160, 120), 7.4);
        int code = -1;
        const QString report =
            RunTool(BinDir() + "Report.exe", {"--check-motion-photo", out("ouput.MP.jpg")}, &code);
        QVERIFY2(code == 0 && report.contains("Key photo at:      5.4"), qPrintable(report));
    }

    // On request, a Motion Photo beside each pair, of the same moment; asked
    // about and kept as the pair is.
    void motionPhotoBesideThePair() {
        const QString folder = dir.filePath("with Motion Photos");
        QVERIFY(QDir().mkpath(folder));
        form->edtOutPutFolder->setText(folder);
        OutputPath = folder;
        QVERIFY(!form->chkMotionPhoto->isChecked());
        openAdvanced(clip12);
        form->edtStartTime->setText("1");
        form->edtEndTime->setText("4");
        form->edtPhoto->setText("2.5");
        form->btnVideoToLp2->click();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"ouput.jpg", "ouput.mov"}));

        form->chkMotionPhoto->setChecked(true);
        dialogs->choiceAnswers = {1}; // keep both
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->messages, QStringList());
        QStringList made = QDir(folder).entryList(QDir::Files);
        made.sort();
        QCOMPARE(made, QStringList(
                           {"ouput (2).MP.jpg", "ouput (2).jpg", "ouput (2).mov", "ouput.jpg", "ouput.mov"}));
        int code = -1;
        const QString report =
            RunTool(BinDir() + "Report.exe", {"--check-motion-photo", out("ouput (2).MP.jpg")}, &code);
        QVERIFY2(code == 0, qPrintable(report));
        QVERIFY2(report.contains("Key photo at:      1.5"), qPrintable(report));

        // Asked again, with the Motion Photo among the files there.
        dialogs->choiceAnswers = {0}; // replace
        QFile::rename(out("ouput (2).MP.jpg"), out("ouput.MP.jpg"));
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->choices.size(), 2);
        QVERIFY2(dialogs->choices.last().contains("\"ouput.mov\", \"ouput.jpg\", \"ouput.MP.jpg\""),
                 qPrintable(dialogs->choices.last()));
        QCOMPARE(
            RunTool(BinDir() + "Report.exe", {"--check-motion-photo", out("ouput.MP.jpg")}, &code).isEmpty(),
            false);
        QCOMPARE(code, 0);
        form->chkMotionPhoto->setChecked(false);
    }

    // A Motion Photo whose movie is not where it says is not opened: the
    // converter's reason is shown, and the page keeps what it had.
    void damagedMotionPhotoIsNotOpened() {
        QTemporaryDir source;
        const QString photo = motionPhoto(source.path());
        QByteArray bytes = ReadAll(photo);
        bytes.chop(5000);
        const QString damaged = source.filePath("damaged.MP.jpg");
        WriteAll(damaged, bytes);
        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(clip12);
        openAdvanced(damaged);
        QCOMPARE(form->lblOpenVideo2->text(), clip12);
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY2(
            dialogs->errors[0].startsWith(
                "\"" + damaged + "\" cannot be opened: it is a Motion Photo whose movie cannot be read.") &&
                dialogs->errors[0].contains("lengths add up to more than the file's"),
            qPrintable(dialogs->errors[0]));
    }

    void advancedStartThatIsNotANumber() {
        openAdvanced(clip12);
        form->edtStartTime->setText("4,5");
        form->edtEndTime->setText("6");
        form->edtPhoto->setText("5");
        form->btnVideoToLp2->click();
        QCOMPARE(dialogs->errors, QStringList{"'4,5' is not a valid floating point value"});
    }

    void playerSeeksAndSetsTimes() {
        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(clip12);
        QCOMPARE(form->lblOpenVideo2->text(), clip12);
        TMediaPlayer* player = form->WindowsMediaPlayer2;
        QCOMPARE(player->volume(), 50);
        QVERIFY(!player->enableContextMenu());
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPlaying), Patience);
        QSignalSpy moves(player, &TMediaPlayer::PositionChange);
        player->setCurrentPosition(6.5);
        QCOMPARE(moves.size(), 1);
        // The move leaves the player paused on the new position.
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPaused), Patience);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(player->currentPosition() - 6.5) < 0.1,
                                  qPrintable(QString::number(player->currentPosition())), Patience);
        QCOMPARE(player->playState(), int(TMediaPlayer::psPaused));
        // The frame on the screen is the one at the new position.
        QTRY_COMPARE_WITH_TIMEOUT(SecondShown(player->videoSurface()->grab().toImage()), 6, Patience);

        // Playing on moves the position, and playback itself reports no moves.
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentPosition() > 7.0, Patience);
        player->pause();
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPaused), Patience);
        QCOMPARE(moves.size(), 1);

        form->btnSetTime->click();
        const double at = player->currentPosition();
        QCOMPARE(form->edtPhoto->text(), FloatToStr(at));
        QCOMPARE(form->edtStartTime->text(), FloatToStr(at - 1.5));
        QCOMPARE(form->edtEndTime->text(), FloatToStr(at + 1.5));

        form->btnVideoToLp2->click();
        checkPair(3.0, QSize(160, 120), at);
    }

    // The position bar seeks where its handle is dropped or where it is
    // clicked; the player rests there, shows that frame, and tells the time.
    void positionBarSeeks_data() {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<double>("share");
        QTest::newRow("handle dragged to a quarter") << true << 0.25;
        QTest::newRow("bar clicked at three quarters") << false << 0.75;
    }
    void positionBarSeeks() {
        QFETCH(bool, drag);
        QFETCH(double, share);
        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(clip12);
        TMediaPlayer* player = form->WindowsMediaPlayer2;
        QSlider* bar = player->findChild<QSlider*>();
        QVERIFY(bar);
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPlaying), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 11000, Patience);
        // Where the handle is drawn for a value.
        const int handle = bar->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, bar);
        const auto at = [&](int value) {
            return QPoint(QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(), value,
                                                          bar->width() - handle) +
                              handle / 2,
                          bar->height() / 2);
        };
        const QPoint to = at(int(bar->maximum() * share));
        if (drag) {
            const QPoint from = at(bar->value());
            QTest::mousePress(bar, Qt::LeftButton, {}, from);
            QVERIFY(bar->isSliderDown());
            QTest::mouseMove(bar, (from + to) / 2);
            QTest::mouseMove(bar, to);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
        } else {
            QTest::mouseClick(bar, Qt::LeftButton, {}, to);
        }
        const double target = bar->value() / 1000.0;
        QVERIFY2(qAbs(target - 12.0 * share) < 0.5, qPrintable(QString::number(target)));
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPaused), Patience);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(player->currentPosition() - target) < 0.1,
                                  qPrintable(QString::number(player->currentPosition())), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(SecondShown(player->videoSurface()->grab().toImage()), int(target),
                                  Patience);
        QTRY_VERIFY_WITH_TIMEOUT(player->timeText().startsWith("0:0" + QString::number(int(target)) + "."),
                                 Patience);
        QVERIFY2(player->timeText().endsWith(" / 0:12.0"), qPrintable(player->timeText()));
    }

    // From the keyboard, the position bar steps a frame at a time with the
    // arrows and a second with Page Up and Page Down.
    void positionBarStepsByAFrameAndASecond_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("step");
        QTest::newRow("right arrow") << int(Qt::Key_Right) << 1 / 30.0;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << -1 / 30.0;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 1.0;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << -1.0;
    }
    void positionBarStepsByAFrameAndASecond() {
        QFETCH(int, key);
        QFETCH(double, step);
        form->pgc1->setCurrentWidget(form->ts4);
        openAdvanced(clip12);
        TMediaPlayer* player = form->WindowsMediaPlayer2;
        QSlider* bar = player->findChild<QSlider*>();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 11000, Patience);
        player->setCurrentPosition(6);
        QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPaused), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->currentPosition() - 6) < 0.05, Patience);
        QSignalSpy moves(player, &TMediaPlayer::PositionChange);
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key(key));
        QCOMPARE(moves.size(), 1);
        // The bar counts whole milliseconds.
        QVERIFY2(qAbs(moves.first().at(1).toDouble() - (6 + step)) < 0.002,
                 qPrintable(QString::number(moves.first().at(1).toDouble())));
    }

    void playerButtonsHaveNames() {
        QStringList names;
        for (const QPushButton* button : form->WindowsMediaPlayer2->findChildren<QPushButton*>())
            names << button->accessibleName() + u'=' + button->toolTip();
        QCOMPARE(names, QStringList({"Play=Play", "Pause=Pause", "Stop=Stop"}));
    }

    void playerReportsAFileItCannotPlay() {
        const QString text = dir.filePath("words.mov");
        WriteAll(text, "no video here");
        QSignalSpy errors(form->WindowsMediaPlayer2, &TMediaPlayer::MediaError);
        openAdvanced(text);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs->messages.isEmpty(), Patience);
        QVERIFY(dialogs->messages[0].startsWith("The video cannot be played"));
        // Told once: by the time a good clip plays, every report about the bad
        // file has arrived.
        openAdvanced(clip12);
        QTRY_COMPARE_WITH_TIMEOUT(form->WindowsMediaPlayer2->playState(), int(TMediaPlayer::psPlaying),
                                  Patience);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(dialogs->messages.size(), 1);
    }

    // ---- preview window

    void previewWindowPlaysAndCleansUp_data() {
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("right click on the still") << "still";
        QTest::newRow("right click on the player") << "player";
        QTest::newRow("close button while playing") << "close";
    }
    void previewWindowPlaysAndCleansUp() {
        QFETCH(QString, closeBy);
        openAdvanced(clip12);
        form->edtStartTime->setText("1");
        form->edtEndTime->setText("2");
        form->edtPhoto->setText("1.5");
        dialogs->onModal = [&](QDialog& d) {
            TMediaPlayer* player = preview->WindowsMediaPlayer1;
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(d.windowTitle(), QStringLiteral("Preview (Click Image)"));
            QCOMPARE(d.size(), QSize(160, 120));
            // Centred on the main window, at the picture's size.
            const QPoint off = d.frameGeometry().center() - form->frameGeometry().center();
            QVERIFY2(off.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
            QVERIFY(!player->isVisible());
            QTest::mouseClick(preview->img1, Qt::MiddleButton);
            QVERIFY(!player->isVisible());
            // Escape leaves it open, and the pair there.
            QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(d.isVisible());
            QVERIFY(QFile::exists(TempPath + "/temp.mov") && QFile::exists(TempPath + "/temp.jpg"));
            QTest::mouseClick(preview->img1, Qt::LeftButton);
            QVERIFY(player->isVisible());
            QCOMPARE(player->uiMode(), QStringLiteral("none"));
            QCOMPARE(player->size(), QSize(160, 120));
            if (closeBy == "still") {
                // Wait for the end of the one-second clip: the still shows again.
                QTRY_VERIFY_WITH_TIMEOUT(!player->isVisible(), Patience);
                QTest::mouseClick(preview->img1, Qt::LeftButton);
                QVERIFY(player->isVisible());
                QTRY_VERIFY_WITH_TIMEOUT(!player->isVisible(), Patience);
                QTest::mouseClick(preview->img1, Qt::RightButton);
            } else if (closeBy == "player") {
                QTRY_COMPARE_WITH_TIMEOUT(player->playState(), int(TMediaPlayer::psPlaying), Patience);
                QTest::mouseClick(player->videoSurface(), Qt::RightButton);
            } else {
                d.close();
            }
            QVERIFY(!d.isVisible());
        };
        form->btnPreview2->click();
        QCOMPARE(dialogs->modalShown, 1);
        QVERIFY(!QFile::exists(TempPath + "/temp.mov"));
        QVERIFY(!QFile::exists(TempPath + "/temp.jpg"));
    }

    // A portrait phone still larger than the screen: the window shows it
    // whole, in proportion, within the screen, and so does its player.
    void previewWindowFitsTheScreen() {
        const QString tall = SharedClip("portrait 1440x1920.mp4", [](const QString& path) {
            return MakeTimedClip(path, 2, {1440, 1920}, 10);
        });
        openAdvanced(tall);
        form->edtStartTime->setText("0");
        form->edtEndTime->setText("1");
        form->edtPhoto->setText("0.5");
        const QRect room = form->screen()->availableGeometry();
        QVERIFY(room.height() < 1920);
        dialogs->onModal = [&](QDialog& d) {
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(preview->img1->picture().size(), QSize(1440, 1920));
            QVERIFY2(room.contains(d.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                      .arg(d.frameGeometry().x())
                                                                      .arg(d.frameGeometry().y())
                                                                      .arg(d.frameGeometry().width())
                                                                      .arg(d.frameGeometry().height())
                                                                      .arg(room.width())
                                                                      .arg(room.height())));
            QVERIFY(qAbs(d.width() * 1920 - d.height() * 1440) <= 1920);
            QCOMPARE(preview->img1->size(), d.size());
            QTest::mouseClick(preview->img1, Qt::LeftButton);
            QCOMPARE(preview->WindowsMediaPlayer1->size(), d.size());
            d.close();
        };
        form->btnPreview2->click();
        QCOMPARE(dialogs->modalShown, 1);
    }

    void previewNeedsBothFiles() {
        openAdvanced(clip12);
        // The clip runs past the end of the video, and the photo time lies
        // past it too: a clip is made, but no still.
        form->edtStartTime->setText("11");
        form->edtEndTime->setText("14");
        form->edtPhoto->setText("13");
        form->btnPreview2->click();
        QCOMPARE(dialogs->modalShown, 0);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].contains("temp.jpg"));
    }
};

QUORVANE_TEST_MAIN(TestLivePhoto, TApplication)
#include "tst_livephoto.moc"
