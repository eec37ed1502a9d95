// The main window: start-up state, layout, output folder rules, the media list
// with the real converter, the GIF and join jobs, and the Help menu.
#include "LayoutChecks.h"
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/Commands.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "gui/Controls/TImage.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/Platform/Guard.h"
#include "gui/Platform/QtDialogs.h"
#include "gui/Startup.h"
#include "gui/UnitAbout.h"
#include "gui/UnitMain.h"
#include "gui/UnitMainConstants.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // One folder serves the whole run. The clips live in it from start to end, while only its
    // "appdata" part is emptied between tests, so a file written directly into it by one test is
    // still there for the next.
    QTemporaryDir dir;
    // clipA runs 2 s and clipB 3 s, both 160x120, so they can be joined into 5 s. clipSmall runs 1
    // s at 96x64, the odd size out. The quotes, spaces and non-ASCII letters in the paths are
    // there to go through every step from dialog to converter.
    QString clipA, clipB, clipSmall;
    // Made in init() and deleted in cleanup() for each test, so answers and recorded messages do
    // not carry over.
    StandInDialogs* dialogs = nullptr;
    ProgramWindows* windows = nullptr;
    // Points into the ProgramWindows object and goes with it; it is not deleted on its own.
    TFormMain* form = nullptr;

    void addFiles(const QStringList& files) {
        dialogs->filesToOpen = files;
        form->btnAddFile->click();
    }

    // A drop as the window system delivers it: enter, then drop, each through
    // the application to the window; whether the window took it.
    bool drop(const QStringList& paths, QWidget* over) {
        // Both events keep only a pointer to this object, so it has to live until the second one
        // has been handled.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // The events go to the window, so the point must be in its coordinates: the centre of a
        // 200x100 widget at (10, 20) becomes (110, 70). The window can then tell which control
        // lies under the drop.
        const QPointF at = over->mapTo(form, QPointF(over->width() / 2.0, over->height() / 2.0));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        // A window that refuses the enter gets no drop from the window system, so none is sent
        // here either.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &dropped);
        return dropped.isAccepted();
    }

private slots:
    // Runs once before the first init(). The product globals have to be set by then, because the
    // window title, the folder names and the About texts are taken from them.
    void initTestCase() {
        // BinDir() ends in its separator; the tests append "Report.exe" to it directly.
        AppPath = BinDir();
        SoftwareName = QStringLiteral("Quorvane");
        SoftwareVersion = QStringLiteral("0.1");
        SoftwareWebsite = QStringLiteral("https://www.quorvane.example/");
        SoftwareEmail = QStringLiteral("support@quorvane.example");
        // Making the nested folder also makes "videos", which the other two clips need.
        QDir().mkpath(dir.filePath("videos/ünïcode"));
        clipA = dir.filePath("videos/Tom's \"best\" clip.mp4");
        clipB = dir.filePath("videos/ünïcode/zweite Datei.mp4");
        clipSmall = dir.filePath("videos/small.mp4");
        // A failure here stops the run before any test, since nearly all of them need the clips.
        QVERIFY(MakeClip(clipA, 2));
        QVERIFY(MakeClip(clipB, 3));
        QVERIFY(MakeClip(clipSmall, 1, {96, 64}));
    }

    // Runs before each test and before each row of a data-driven one, so the rows do not see each
    // other's output either.
    void init() {
        // Has to come before the windows are made, since the form works out its output and
        // temporary folders from APPDATA at start-up.
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
        // Emptied so that GIFs or a join left by the last test cannot bring up the question about
        // files that already exist.
        QDir(dir.filePath("appdata")).removeRecursively();
        QDir().mkpath(dir.filePath("appdata"));
        dialogs = new StandInDialogs;
        windows = new ProgramWindows;
        form = &windows->main();
        form->show();
        // Positions and sizes are only dependable once the window system has shown the window, and
        // several tests read them straight away.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    // Called after a failed test as well. The windows go first so that the dialogs outlive
    // whatever they still do on the way down.
    void cleanup() {
        delete windows;
        delete dialogs;
    }

    void showsTheProductAndItsFolders() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(ApplicationTitle, QStringLiteral("Quorvane"));
        // The expected folder is APPDATA plus the product name set in initTestCase().
        const QString output = dir.filePath("appdata") + "/Quorvane";
        QCOMPARE(form->edtOutPutFolder->text(), output);
        QCOMPARE(OutputPath, output);
        // Start-up itself makes the folder; no job has run yet.
        QVERIFY(QFileInfo(output).isDir());
        // A working folder of its own in the program's temporary folder.
        QCOMPARE(QFileInfo(TempPath).absolutePath(), dir.filePath("appdata") + "/temp");
        // Only the prefix is compared, because the rest of the name differs from run to run.
        QVERIFY(QFileInfo(TempPath).fileName().startsWith("run-"));
        QVERIFY(QFileInfo(TempPath).isDir());
        QCOMPARE(PreviewCounter, 0);
        QCOMPARE(form->pgc1->count(), 3);
        QCOMPARE(form->pgc1->tabText(1), QStringLiteral("Video To Live Photo{Easy]"));
        QCOMPARE(form->pgc1->currentWidget(), form->ts1);
        QVERIFY(!form->chkCustem->isChecked());
        QVERIFY(form->chkShowOutputDirectory->isChecked());
        QVERIFY(form->edtOutPutFolder->isReadOnly());
        QVERIFY(!form->PanelProgress->isVisible());
        QVERIFY(!form->Memo1->isVisible());
    }

    void withoutAppDataFoldersAreWhereLinuxUsersLook() {
        // A new account: no APPDATA, an empty home.
        QTemporaryDir home;
        // Kept so that the guard below can put it back; the variable belongs to the whole process
        // and later tests use it too.
        const QByteArray oldHome = qgetenv("HOME");
        qunsetenv("APPDATA");
        qputenv("HOME", home.path().toUtf8());
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qunsetenv(name);
        // A failing check returns from the test at once, so HOME is restored by a scope guard
        // rather than by a last line. APPDATA needs no such care, as init() sets it again.
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        // A second window beside the one from init(). It sets the global TempPath and OutputPath
        // anew at start-up, so the checks below speak of this window's folders.
        TFormMain other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // TempPath is the run's own folder, so its parent is what is compared with the cache
        // folder under the new home.
        QCOMPARE(QFileInfo(TempPath).absolutePath(), home.filePath(".cache/quorvane"));
        QCOMPARE(OutputPath, home.filePath("Pictures/Quorvane"));
        QVERIFY(QFileInfo(TempPath).isDir());
        QVERIFY(QFileInfo(OutputPath).isDir());
        QVERIFY(dialogs->errors.isEmpty());
    }

    void unusableOutputFolderIsReported() {
        // APPDATA names a file, so neither folder can be made.
        WriteAll(dir.filePath("plainfile"), {});
        // Making a folder below a plain file fails for every user, root included, so the test does
        // not depend on who runs it.
        qputenv("APPDATA", dir.filePath("plainfile").toUtf8());
        TFormMain other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // Two folders cannot be made, yet the user gets a single message, and it names the output
        // folder.
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY(dialogs->errors[0].contains("plainfile/Quorvane"));
        // The window still comes up; the error does not end the start.
        QCOMPARE(other.windowTitle(), QStringLiteral("Quorvane"));
    }

    // Typing "2a4b0" leaves "240" because the letters are dropped as they are typed. The height
    // box keeps "3x2"; such a size is refused later, when a job is started, as
    // sizeThatIsNotWholePixelsIsRefused() shows.
    void widthTakesDigitsOnlyHeightAnything() {
        form->edtWidth->clear();
        QTest::keyClicks(form->edtWidth, "2a4b0");
        QCOMPARE(form->edtWidth->text(), QStringLiteral("240"));
        form->edtHeight->clear();
        QTest::keyClicks(form->edtHeight, "3x2");
        QCOMPARE(form->edtHeight->text(), QStringLiteral("3x2"));
    }

    void keepsAnchorsWhenResized() {
        // All four positions are taken before the resize, since the checks compare against them
        // plus the growth of 100 by 60.
        const QRect list = form->lvMain->geometry();
        const QRect gif = form->btnConvertGIF->geometry();
        const QRect preview = form->grp1->geometry();
        const QRect settings = form->GroupBox2->geometry();
        form->resize(form->width() + 100, form->height() + 60);
        // The new size arrives through the event loop, so the first check waits for it. The others
        // can then compare at once.
        QTRY_COMPARE_WITH_TIMEOUT(form->lvMain->width(), list.width() + 100, Patience);
        QCOMPARE(form->lvMain->height(), list.height() + 60);
        // Tied to the left and bottom: it goes down by 60 and does not move sideways.
        QCOMPARE(form->btnConvertGIF->pos(), gif.topLeft() + QPoint(0, 60));
        // Tied to the right and top: it goes right by 100 and keeps its height in the window.
        QCOMPARE(form->grp1->pos(), preview.topLeft() + QPoint(100, 0));
        // Tied to left, right and bottom. translated() moves the box down by 60, and adjusted()
        // moves only its right edge, so it becomes 100 wider and no taller.
        QCOMPARE(form->GroupBox2->geometry(), settings.translated(0, 60).adjusted(0, 0, 100, 0));
    }

    // At its least size, as designed and large, no two controls of a page
    // or of the settings overlap, none is cut off by its page, and each
    // caption stays with its box as it was designed.
    void layoutHoldsAtEverySize_data() {
        QTest::addColumn<QSize>("size");
        // An invalid size stands for the window's minimum, which is not known here: data functions
        // run before init() has made a form.
        QTest::newRow("least") << QSize();
        // These sizes are for the central area without the menu bar; the test adds the menu's
        // height.
        QTest::newRow("as designed") << QSize(916, 477);
        QTest::newRow("large") << QSize(1500, 980);
    }
    void layoutHoldsAtEverySize() {
        QFETCH(QSize, size);
        const QList<std::pair<QWidget*, QWidget*>> captions = {
            {form->lbl4, form->edtTimeLength},
            {form->btnStartTime, form->edtStartTime},
            {form->btnEndTime, form->edtEndTime},
            {form->btnPhoto, form->edtPhoto},
            {form->lbl1, form->edtWidth},
            {form->lbl2, form->edtHeight},
            {form->lblOutputFolder, form->edtOutPutFolder}};
        // The distance from caption to box is taken at the start size, before the resize, and is
        // the measure for all three rows.
        QList<QPoint> designed;
        for (const auto& [caption, box] : captions)
            designed << caption->geometry().topLeft() - box->geometry().topLeft();
        // With a menu bar 24 pixels high, a central area of 916x477 needs a window of 916x501. For
        // the least size the sum runs the other way, and the menu is taken off the window's
        // minimum.
        const int menu = form->menuBar()->height();
        form->resize(size.isValid() ? size + QSize(0, menu) : form->minimumSize());
        // Wait for the central area itself to reach the size, since the layout checks below
        // measure what lies inside it.
        QTRY_COMPARE_WITH_TIMEOUT(form->centralWidget()->size(),
                                  size.isValid() ? size : form->minimumSize() - QSize(0, menu), Patience);
        // The group box is cast so that the braces hold a single pointer type.
        for (const QWidget* area :
             {form->ts1, form->ts3, form->ts4, static_cast<QWidget*>(form->GroupBox2)}) {
            // An empty text means no problem; otherwise the text becomes the failure message.
            const QString problem = LayoutProblems(area);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        for (qsizetype i = 0; i < captions.size(); ++i) {
            const auto& [caption, box] = captions[i];
            QCOMPARE(caption->geometry().topLeft() - box->geometry().topLeft(), designed[i]);
        }
    }

    void openDialogOffersSupportedFormats() {
        addFiles({});
        // The index counts from 1, so 2 is the second pair in the filter string, "All supported
        // formats".
        QCOMPARE(dialogs->lastFilterIndex, 2);
        QVERIFY(dialogs->lastMultiSelect);
        QVERIFY(dialogs->lastFilter.startsWith("Live Photo|*.mov|All supported formats|*.3gp;"));
        const QStringList filters = QtNameFilters(dialogs->lastFilter);
        QCOMPARE(filters.size(), 4);
        // Phone files are named in upper case; the filters must still show them.
        QTemporaryDir folder;
        for (const char* name : {"IMG_0001.MOV", "clip.mov", "Holiday.Mp4", "notes.txt", "README",
                                 "PXL_1.MP.jpg", "IMG_2.HEIC", "Screencast.webm", "00001.MTS", "stream.ts"})
            WriteAll(folder.filePath(name), "x");
        // Applies a dialog filter to the folder. From "Live Photo (*.mov)" it takes what lies
        // between the last opening bracket and the closing one, here "*.mov", and splits it at the
        // blanks into separate patterns.
        const auto matching = [&](const QString& filter) {
            const QString patterns = filter.mid(filter.lastIndexOf(u'(') + 1).chopped(1);
            return QDir(folder.path())
                .entryList(patterns.split(u' '), QDir::Files, QDir::Name | QDir::IgnoreCase);
        };
        // The order ignores case, which puts "clip.mov" before "IMG_0001.MOV".
        QCOMPARE(matching(filters[0]), QStringList({"clip.mov", "IMG_0001.MOV"}));
        QCOMPARE(matching(filters[1]),
                 QStringList({"00001.MTS", "clip.mov", "Holiday.Mp4", "IMG_0001.MOV", "IMG_2.HEIC",
                              "PXL_1.MP.jpg", "Screencast.webm", "stream.ts"}));
        // The third filter lets everything through, including "README", which has no extension at
        // all.
        QCOMPARE(matching(filters[2]),
                 QStringList({"00001.MTS", "clip.mov", "Holiday.Mp4", "IMG_0001.MOV", "IMG_2.HEIC",
                              "notes.txt", "PXL_1.MP.jpg", "README", "Screencast.webm", "stream.ts"}));
        // The pictures with a movie inside are listed by the fourth filter, while the second one
        // shows them together with the movies.
        QCOMPARE(matching(filters[3]), QStringList({"IMG_2.HEIC", "PXL_1.MP.jpg"}));
        // The dialog names the filters plainly.
        QFileDialog dialog;
        int index = 2;
        // A real QFileDialog is set up but not shown, so the options can be read from it without
        // anyone to close it.
        ConfigureOpenDialog(dialog, dialogs->lastFilter, index, true);
        QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
        // Compared up to the bracket, since the filter text still carries its patterns even when
        // the dialog hides them.
        QCOMPARE(dialog.selectedNameFilter().section(u'(', 0, 0).trimmed(),
                 QStringLiteral("All supported formats"));
        // What the dialog gives back as its choice is found again among the filters.
        QCOMPARE(NameFilterIndex(filters, dialog.selectedNameFilter()), 2);
        // The cancelled dialog at the top added no row and used up no preview number.
        QCOMPARE(form->lvMain->topLevelItemCount(), 0);
        QCOMPARE(PreviewCounter, 0);
    }

    // "Open With" offers the program for every kind of file its dialog
    // opens: the desktop entry names each one's type.
    void desktopEntryNamesEveryTypeTheDialogOpens() {
        QStringList types;
        QFile file(QUORVANE_TEST_DATA "../../data/example.quorvane.Quorvane.desktop");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the entry line by line. mid(9) cuts off "MimeType=", which is nine characters, and
        // the empty part after a closing semicolon is skipped.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("MimeType="))
                types = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        // The filter string alternates caption and patterns between bars. Counting from 0, field 3
        // is the pattern list of the second filter, the one with all supported formats.
        const QString all = OpenFilter().section(u'|', 3, 3);
        const QMimeDatabase mime;
        QStringList missing;
        for (const QString& pattern : all.split(u';')) {
            if (pattern == "*I.avi")
                continue;
            // A name can mean several types (".ts" is MPEG-TS or a translation).
            QStringList names;
            // "*.mov" becomes the file name "a.mov", and the name alone decides the type, so no
            // file is needed. Aliases are collected too, because the desktop entry may use another
            // name for a type than the local database does.
            for (const QMimeType& type : mime.mimeTypesForFileName("a" + pattern.mid(1)))
                names << type.name() << type.aliases();
            // One match is enough. A pattern is reported as missing only if none of its possible
            // types or aliases is in the entry.
            if (std::none_of(names.begin(), names.end(), [&](const QString& n) { return types.contains(n); }))
                missing << pattern + " (" + names.join(u'/') + ")";
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    // The dialog opens again as the user left it, on every page: with the
    // filter they ended on ("All supported formats" unless they chose
    // another), in the folder of the files they picked last.
    void openDialogOpensAsItWasLeft() {
        addFiles({clipSmall});
        QCOMPARE(dialogs->lastFilterIndex, 2);
        // No folder is asked for the first time, so the dialog may start where it likes.
        QCOMPARE(dialogs->lastFolder, QString());
        dialogs->filesToOpen = {clipSmall};
        // Another page's button: the folder picked on the list page is offered here as well, so
        // the pages share what is remembered.
        form->btnOpenVideo2->click();
        QCOMPARE(dialogs->lastFilterIndex, 2);
        QCOMPARE(dialogs->lastFolder, QFileInfo(clipSmall).path());
        // Acts as a user who switches to the third filter before accepting. The first call below
        // makes that choice and the second opens the dialog again to see whether it was kept.
        dialogs->filterToPick = 3;
        addFiles({clipSmall});
        addFiles({});
        QCOMPARE(dialogs->lastFilterIndex, 3);
    }

    void browse_data() {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        // "PICKED" and "NOFOLDER" are placeholders, replaced in browse() by paths in a temporary
        // folder that does not exist yet when the rows are made.
        QTest::newRow("writable folder") << "PICKED" << true << "";
        // /proc takes no new files, not even from root, so this row behaves the same for any user.
        QTest::newRow("cannot be written") << "/proc" << false << "error:234";
        QTest::newRow("not a folder") << "NOFOLDER" << false << "error:2734";
        // An empty pick is a cancelled dialog: nothing changes and nothing is said.
        QTest::newRow("cancel") << "" << false << "";
    }
    void browse() {
        QFETCH(QString, pick);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        QTemporaryDir picked;
        if (pick == "PICKED")
            pick = picked.path();
        else if (pick == "NOFOLDER")
            pick = picked.filePath("not there");
        // Remembered because a refused or cancelled pick must leave the box as it was.
        const QString before = form->edtOutPutFolder->text();
        dialogs->folderToPick = pick;
        form->Button3->click();
        QCOMPARE(dialogs->lastPickTitle, QStringLiteral("Browse Output Path:"));
        QCOMPARE(form->edtOutPutFolder->text(), accepted ? pick : before);
        // The box and the global must agree in all four cases; the jobs write to the global, while
        // the user sees the box.
        QCOMPARE(OutputPath, form->edtOutPutFolder->text());
        QCOMPARE(dialogs->messages, message.isEmpty() ? QStringList() : QStringList{message});
        // Whatever was tried to find out if the folder can be written, nothing called "test" stays
        // behind in it.
        QVERIFY(!QFileInfo::exists(picked.filePath("test")));
        // A folder that is missing is refused, not made.
        QVERIFY(!QFileInfo::exists(picked.filePath("not there")));
    }

    void unwritableFolderIsRefusedThoughItHoldsATestFolder() {
        // A folder that cannot be written, even by root: a read-only mount.
        QTemporaryDir picked;
        // With "test" already present, finding it there proves nothing about being able to write.
        QDir().mkpath(picked.filePath("test"));
        bool mounted = false;
        // Permission bits do not hold root back, so root gets a small tmpfs mounted over the
        // folder. The mount hides the "test" made above, so it is made again inside while that is
        // still possible, and only then is the mount turned read-only.
        if (::geteuid() == 0) {
            mounted =
                QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", picked.path()}) == 0 &&
                QDir().mkpath(picked.filePath("test")) &&
                QProcess::execute("mount", {"-o", "remount,ro", picked.path()}) == 0;
            // Root inside a container may not be allowed to mount; the case then cannot be set up
            // and is skipped.
            if (!mounted)
                QSKIP("a read-only folder needs a mount");
        } else {
            // For an ordinary user it is enough to take away the right to write; reading and
            // entering stay.
            QFile::setPermissions(picked.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        // Declared after the temporary folder and therefore run before that folder is removed. The
        // mount must be gone and the folder writable again by then, or it could not be deleted.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute("umount", {picked.path()});
            QFile::setPermissions(picked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const QString before = OutputPath;
        dialogs->folderToPick = picked.path();
        form->Button3->click();
        // The same message as for /proc, and the output folder stays what it was.
        QCOMPARE(dialogs->messages, QStringList{"error:234"});
        QCOMPARE(OutputPath, before);
    }

    void browseKeepsTheUsersOwnTestFolder() {
        QTemporaryDir picked;
        QDir().mkpath(picked.filePath("test"));
        dialogs->folderToPick = picked.path();
        form->Button3->click();
        QCOMPARE(OutputPath, picked.path());
        // A folder of this name that was there before must survive the check for writing.
        QVERIFY(QFileInfo(picked.filePath("test")).isDir());
    }

    void cancelledBrowseRecreatesTheCurrentFolder() {
        // The output folder disappears while the program runs, as when the user deletes it in a
        // file manager.
        QDir(OutputPath).removeRecursively();
        dialogs->folderToPick.clear();
        form->Button3->click();
        // Cancelling picks no new folder, but the current one exists again afterwards.
        QVERIFY(QFileInfo(OutputPath).isDir());
    }

    void openButtonOpensTheOutputFolder() {
        form->Button5->click();
        QCOMPARE(dialogs->opened, QStringList{OutputPath});
    }

    void opensOutputOnlyWithRowsAndWhenAsked() {
        // The box is ticked from the start, so it is the empty list that holds the opening back.
        form->CheckOpenOutput();
        QVERIFY(dialogs->opened.isEmpty());
        // Giving the tree as parent adds the row and hands over its ownership. No file is read, so
        // the path need not exist.
        new QTreeWidgetItem(form->lvMain, QStringList{"0", "/x.mov", "1", "1"});
        form->chkShowOutputDirectory->setChecked(false);
        form->CheckOpenOutput();
        QVERIFY(dialogs->opened.isEmpty());
        form->chkShowOutputDirectory->setChecked(true);
        form->CheckOpenOutput();
        QCOMPARE(dialogs->opened, QStringList{OutputPath});
    }

    void addsGifsAndJoinsRealClips() {
        addFiles({clipA, clipB});
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join(u'\n')));
        // The next checks read rows 0 and 1, so the count has to be right first.
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        const QTreeWidgetItem* row0 = form->lvMain->topLevelItem(0);
        const QTreeWidgetItem* row1 = form->lvMain->topLevelItem(1);
        // The columns are number, path, width and height.
        QCOMPARE(QStringList({row0->text(0), row0->text(1), row0->text(2), row0->text(3)}),
                 QStringList({"0", clipA, "160", "120"}));
        QCOMPARE(QStringList({row1->text(0), row1->text(1), row1->text(2), row1->text(3)}),
                 QStringList({"1", clipB, "160", "120"}));
        // Each row's preview frame is stored under the row's number, "0.jpg" for the first.
        QVERIFY(QFile::exists(TempPath + "/0.jpg"));
        QVERIFY(QFile::exists(TempPath + "/1.jpg"));
        // The window can be used again once the files are added.
        QVERIFY(form->isEnabled());

        // Selecting a row shows its frame.
        form->lvMain->topLevelItem(1)->setSelected(true);
        QCOMPARE(form->imgShow->picture().size(), QSize(160, 120));

        // The GIFs are finished when this returns, so the files can be probed directly.
        form->btnConvertGIF->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // The GIF takes the source's name with the last extension replaced. The quotes in the name
        // must come through unchanged.
        const QString gifA = OutputPath + "/Tom's \"best\" clip.gif";
        const QString gifB = OutputPath + "/zweite Datei.gif";
        QCOMPARE(ProbeSize(gifA), QSize(160, 120));
        QCOMPARE(ProbeSize(gifB), QSize(160, 120));
        QCOMPARE(StrictGifProblems(gifA), QString());
        QCOMPARE(StrictGifProblems(gifB), QString());
        // Opened once after the whole job, not once for each GIF.
        QCOMPARE(dialogs->opened, QStringList{OutputPath});

        // From here on the custom size applies, so the join is expected at 80x60 and not at the
        // clips' 160x120.
        form->chkCustem->setChecked(true);
        form->edtWidth->setText("80");
        form->edtHeight->setText("60");
        form->btnConvertVideoToOne->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        const QString joined = OutputPath + "/output.mov";
        // 2 s and 3 s make 5 s. The tolerance leaves room for lengths rounded to whole frames.
        QVERIFY(qAbs(ProbeDuration(joined) - 5.0) < 0.2);
        QCOMPARE(ProbeSize(joined), QSize(80, 60));
        QFile list(OutputPath + "/sourcefile.txt");
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray text = list.readAll();
        // A byte order mark would stand in front of the first "file" keyword, and the converter
        // would not recognise that line.
        QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
        // Inside single quotes the list format has no escape, so a quote in a name closes the
        // text, adds an escaped quote and opens it again: Tom's becomes Tom'\''s. Lines end in CR
        // LF.
        QCOMPARE(
            text,
            ("file '" + QString(clipA).replace("'", "'\\''") + "'\r\nfile '" + clipB + "'\r\n").toUtf8());
        // One line break in the memo means two lines, one for each file.
        QCOMPARE(form->Memo1->toPlainText().count(u'\n'), 1);

        // Numbers keep rising after Clear All.
        form->btnClearFile->click();
        // Clearing the list also takes away the picture of the row that was selected.
        QVERIFY(form->imgShow->picture().isNull());
        addFiles({clipSmall});
        QCOMPARE(form->lvMain->topLevelItemCount(), 1);
        // Numbers 0 and 1 are used up, so the next row is 2 although the list is empty. A new row
        // thus does not share a preview file with a removed one.
        QCOMPARE(form->lvMain->topLevelItem(0)->text(0), QStringLiteral("2"));
    }

    // A Motion Photo is a row like a movie: its movie's frame and size, a
    // GIF of its movie, a part of the join.
    void motionPhotoIsAMediaListRow() {
        QTemporaryDir source;
        // The picture and clip that the next step packs into one file are made from clipA.
        const LivePhotoTarget pair = MakeAdvancedPair(clipA, source.path(), "0", "2", "1");
        const QString photo = source.filePath("PXL_20240101_120000000.MP.jpg");
        // An empty result means the tool had nothing to complain about.
        QCOMPARE(
            RunTool(BinDir() + "Report.exe", {"--motion-photo", pair.photoPath(), pair.clipPath(), photo}),
            QString());
        addFiles({photo, clipA});
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join(u'\n')));
        const QTreeWidgetItem* row = form->lvMain->topLevelItem(0);
        QCOMPARE(QStringList({row->text(1), row->text(2), row->text(3)}), QStringList({photo, "160", "120"}));
        form->btnConvertGIF->click();
        form->btnConvertVideoToOne->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // Only the last extension is replaced: "….MP.jpg" becomes "….MP.gif".
        const QString gif = OutputPath + "/PXL_20240101_120000000.MP.gif";
        QCOMPARE(ProbeSize(gif), QSize(160, 120));
        QCOMPARE(StrictGifProblems(gif), QString());
        // The photo's movie and clipA each bring 2 s, which makes 4 s.
        QVERIFY(qAbs(ProbeDuration(OutputPath + "/output.mov") - 4.0) < 0.1);
    }

    // The GIFs and the join, made again into a folder that holds them, ask
    // first; "Keep both" writes the new ones beside the earlier ones, which
    // stay as they were.
    void gifsAndJoinMadeAgainKeepBoth() {
        addFiles({clipA, clipB});
        form->btnConvertGIF->click();
        form->btnConvertVideoToOne->click();
        // The output folder was empty, so the first round has nothing to ask.
        QCOMPARE(dialogs->choices.size(), 0);
        const QString gifA = OutputPath + "/Tom's \"best\" clip.gif";
        const QString joined = OutputPath + "/output.mov";
        // Full contents are kept, so any rewrite of the earlier files would show up, even one
        // giving the same size.
        const QByteArray earlierGif = ReadAll(gifA);
        const QByteArray earlierJoin = ReadAll(joined);
        // Answer 1 stands for "Keep both"; it applies to the GIF question and to the join question
        // after it.
        dialogs->choiceAnswers = {1};
        form->btnConvertGIF->click();
        form->btnConvertVideoToOne->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // One question for each job, not for each file: the first one lists both GIFs.
        QCOMPARE(dialogs->choices.size(), 2);
        QVERIFY2(dialogs->choices[0].contains("\"Tom's \"best\" clip.gif\", \"zweite Datei.gif\""),
                 qPrintable(dialogs->choices[0]));
        QCOMPARE(ReadAll(gifA), earlierGif);
        QCOMPARE(ReadAll(joined), earlierJoin);
        // The number goes in front of the extension and starts at 2, the earlier file counting as
        // the first.
        QCOMPARE(StrictGifProblems(OutputPath + "/Tom's \"best\" clip (2).gif"), QString());
        QCOMPARE(StrictGifProblems(OutputPath + "/zweite Datei (2).gif"), QString());
        QVERIFY(qAbs(ProbeDuration(OutputPath + "/output (2).mov") - 5.0) < 0.2);
    }

    // The join's list is the program's own file: a link of its name in the
    // output folder (to a user's notes) is replaced by the list, and the
    // notes stay as they were.
    void joinListReplacesALinkOfItsName() {
        const QString notes = dir.filePath("notes.txt");
        WriteAll(notes, "my notes\n");
        const QString list = OutputPath + "/sourcefile.txt";
        // The link can be made now because start-up has already created the output folder.
        QVERIFY(QFile::link(notes, list));
        addFiles({clipA, clipB});
        form->btnConvertVideoToOne->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        QCOMPARE(ReadAll(notes), QByteArray("my notes\n"));
        // A plain file stands where the link was. Writing through the link would have left it in
        // place and changed the notes instead.
        QVERIFY(!QFileInfo(list).isSymLink());
        QVERIFY(ReadAll(list).startsWith("file '"));
        QVERIFY(qAbs(ProbeDuration(OutputPath + "/output.mov") - 5.0) < 0.2);
        // Nothing of the writing is left beside it.
        QCOMPARE(QDir(OutputPath).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"output.mov", "sourcefile.txt"}));
    }

    // The shortcuts the buttons' hints promise press those buttons, while
    // their page is shown; but Ctrl+C copies, and never starts a job.
    void promisedShortcutsAnswer_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        // How many clicks the key must cause. The row with 0 shows that the key is not tied to the
        // button at all.
        QTest::addColumn<int>("clicks");
        QTest::newRow("Ctrl+O adds a file") << int(Qt::Key_O) << "btnAddFile" << 1;
        QTest::newRow("Ctrl+R removes a file") << int(Qt::Key_R) << "btnRemoveFile" << 1;
        QTest::newRow("Ctrl+L clears the list") << int(Qt::Key_L) << "btnClearFile" << 1;
        QTest::newRow("Ctrl+C in the list converts nothing") << int(Qt::Key_C) << "btnConvertGIF" << 0;
    }
    void promisedShortcutsAnswer() {
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(int, clicks);
        // The rows carry the buttons' names rather than pointers, since no form exists when the
        // data function runs. The pointers are looked up here for the form of the current row.
        const QMap<QString, QPushButton*> buttons = {{"btnAddFile", form->btnAddFile},
                                                     {"btnRemoveFile", form->btnRemoveFile},
                                                     {"btnClearFile", form->btnClearFile},
                                                     {"btnConvertGIF", form->btnConvertGIF}};
        form->activateWindow();
        // Shortcuts are only answered in the active window, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->pgc1->setCurrentIndex(0);
        form->lvMain->setFocus();
        // Lets the Ctrl+O row go all the way to a new list row; the other keys do not open the
        // dialog.
        dialogs->filesToOpen = {clipSmall};
        QSignalSpy clicked(buttons[button], &QPushButton::clicked);
        // The key goes to the list, which has the focus, and not to the button. A click can then
        // only come from the shortcut.
        QTest::keyClick(form->lvMain, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(clicked.count(), clicks);
        if (button == "btnAddFile")
            QCOMPARE(form->lvMain->topLevelItemCount(), 1);

        // On another page the button is not there, and nothing happens.
        form->pgc1->setCurrentIndex(1);
        QTest::keyClick(form->pgc1, Qt::Key(key), Qt::ControlModifier);
        // The count is the total since the start, so an unchanged number means no click on the
        // second page.
        QCOMPARE(clicked.count(), clicks);
    }

    // Enter presses the button that has the focus, as Space does.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterPressesTheFocusedButton() {
        QFETCH(int, key);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->btnAddFile->setFocus();
        dialogs->filesToOpen = {clipSmall};
        QSignalSpy clicked(form->btnAddFile, &QPushButton::clicked);
        // The focused button gets the key itself, with no shortcut involved.
        QTest::keyClick(form->btnAddFile, Qt::Key(key));
        // Exactly one: a key handled by both the button and the window would count twice.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(form->lvMain->topLevelItemCount(), 1);
    }

    void editBoxKeepsItsOwnCopy() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->pgc1->setCurrentIndex(0);
        // With a row in the list the GIF button would have work to do, so a stray click would not
        // go unnoticed.
        addFiles({clipSmall});
        QSignalSpy converting(form->btnConvertGIF, &QPushButton::clicked);
        form->edtWidth->setFocus();
        form->edtWidth->selectAll();
        // Cleared first, or text left on the clipboard by something else could pass for the copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(form->edtWidth, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), form->edtWidth->text());
        QCOMPARE(converting.count(), 0);
    }

    void refusesToJoinUnequalSizes() {
        addFiles({clipA, clipSmall});
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        QFile::remove(OutputPath + "/output.mov");
        // A marker in the task list. It is still there at the end only if the job was refused
        // before its tasks were put together.
        form->ConvertTaskList = QStringList{"kept"};
        form->btnConvertVideoToOne->click();
        QCOMPARE(dialogs->messages,
                 QStringList{"Don't Convert.\n\rdifferent video file sizes. (width or height)"});
        // Which file is which size, behind "Show Details".
        QCOMPARE(dialogs->details, QStringList{"160 x 120: " + clipA + "\n96 x 64: " + clipSmall});
        // Refused before anything is written: neither the joined movie nor the list file exists.
        QVERIFY(!QFile::exists(OutputPath + "/output.mov"));
        QVERIFY(!QFile::exists(OutputPath + "/sourcefile.txt"));
        QCOMPARE(form->ConvertTaskList, QStringList{"kept"});
    }

    void fileThatIsNotAVideoIsReported() {
        // The extension fits the dialog's filters while the contents are plain text, so only
        // reading the file can tell.
        const QString text = dir.filePath("notes.mov");
        WriteAll(text, "just some words, not a movie");
        // A frame left from an earlier run must not be taken for this file's.
        QFile::copy(QStringLiteral(QUORVANE_TEST_DATA) + "stale.jpg", TempPath + "/0.jpg");
        addFiles({text, clipA}); // the rest of a selection is added after the failing file
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY(dialogs->errors[0].contains("notes.mov"));
        // The unreadable file has a row too, with its path but without a size.
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        QCOMPARE(form->lvMain->topLevelItem(0)->text(1), text);
        QVERIFY(form->lvMain->topLevelItem(0)->text(2).isEmpty());
        QCOMPARE(form->lvMain->topLevelItem(1)->text(1), clipA);
        QCOMPARE(form->lvMain->topLevelItem(1)->text(2), QStringLiteral("160"));
        QVERIFY(form->isEnabled());
        // A path with no file behind it is reported in the same way, as a second error.
        addFiles({dir.filePath("vanished.mp4")});
        QCOMPARE(dialogs->errors.size(), 2);
        // The preview counter rises for files that fail as well: two of the three were unreadable,
        // and it still stands at 3.
        QCOMPARE(PreviewCounter, 3);
        QCOMPARE(form->lvMain->topLevelItemCount(), 3);
        // Its row has no preview, and says why.
        form->lvMain->topLevelItem(0)->setSelected(true);
        // Selecting the row adds a third error, so the reason can be seen again after the first
        // message is closed.
        QCOMPARE(dialogs->errors.size(), 3);
        QCOMPARE(dialogs->errors[2], "No preview: \"" + text + "\" could not be read as a video.");
    }

    // A name of bytes that are no UTF-8 text (Latin-1 from an old disk)
    // comes with those bytes replaced, and names no file: the program says
    // so, on every page, and nothing runs on it.
    void nameThatIsNotTextIsReported() {
        // Byte E9 opens a three-byte sequence in UTF-8, but a blank follows, so the name is not
        // valid text.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9 clip.mp4";
        QVERIFY(QFile::copy(clipA, dir.filePath("plain.mp4")));
        // Only the system call takes raw bytes; a QString could not carry this name. The clip is
        // therefore copied under a plain name first and then renamed.
        QVERIFY(::rename(QFile::encodeName(dir.filePath("plain.mp4")).constData(), raw.constData()) == 0);
        // Decoding puts the replacement character where the bad byte was. The resulting path looks
        // usable but matches no file on the disk.
        const QString picked = QFile::decodeName(raw);
        QVERIFY(picked.contains(QChar::ReplacementCharacter));
        addFiles({picked});
        dialogs->filesToOpen = {picked};
        form->btnOpenVideo->click();
        dialogs->filesToOpen = {picked};
        form->btnOpenVideo2->click();
        // One error from each of the three pages.
        QCOMPARE(dialogs->errors.size(), 3);
        for (const QString& error : dialogs->errors)
            QVERIFY2(error.contains("is not UTF-8 text") && error.contains(picked), qPrintable(error));
        QCOMPARE(form->lvMain->topLevelItemCount(), 0);
        QCOMPARE(PreviewCounter, 0);
        // The label still shows its starting text, so the file was not taken up on that page.
        QCOMPARE(form->lblOpenVideo2->text(), QStringLiteral("Video"));
    }

    // Files handed to the program ("Open with", its command line): one
    // video opens on the easy page, several become rows.
    void filesHandedToTheProgram() {
        // A single file while the list is empty goes to the easy page, not to the list.
        form->OpenFiles({clipSmall});
        QCOMPARE(form->pgc1->currentWidget(), form->ts3);
        QCOMPARE(form->lblOpenVideo->text(), clipSmall);
        QVERIFY(form->lvVideo->count() > 0);
        QCOMPARE(form->lvMain->topLevelItemCount(), 0);
        // Two files go to the list page, which also comes to the front.
        form->OpenFiles({clipA, clipB});
        QCOMPARE(form->pgc1->currentWidget(), form->ts1);
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        // The rows keep the order in which the files were handed over.
        QCOMPARE(form->lvMain->topLevelItem(1)->text(1), clipB);
        // With rows there, one more file is one more row.
        form->OpenFiles({clipSmall});
        QCOMPARE(form->lvMain->topLevelItemCount(), 3);
        QVERIFY(dialogs->errors.isEmpty());
    }

    void removesSelectedRows() {
        // Four rows without real files, since removing them does not read anything.
        for (int i = 0; i < 4; ++i)
            new QTreeWidgetItem(form->lvMain,
                                QStringList{QString::number(i), "/f" + QString::number(i), "1", "1"});
        // With no row selected the button removes nothing.
        form->btnRemoveFile->click();
        QCOMPARE(form->lvMain->topLevelItemCount(), 4);
        // Two rows with a gap between them. Once row 1 is gone, the former row 3 sits at position
        // 2, so removing by the old numbers would take the wrong one or none.
        form->lvMain->topLevelItem(1)->setSelected(true);
        form->lvMain->topLevelItem(3)->setSelected(true);
        dialogs->errors.clear();
        form->btnRemoveFile->click();
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        // What remains are the unselected rows in their old order, "/f0" and "/f2".
        QCOMPARE(form->lvMain->topLevelItem(0)->text(1), QStringLiteral("/f0"));
        QCOMPARE(form->lvMain->topLevelItem(1)->text(1), QStringLiteral("/f2"));
    }

    void deletedOutputFolderIsMadeAgain() {
        addFiles({clipSmall});
        // The folder made at start-up is taken away after the file is added and before the job, so
        // the job has to make it again.
        QDir(OutputPath).removeRecursively();
        form->btnConvertGIF->click();
        QVERIFY(QFileInfo(OutputPath + "/small.gif").isFile());
        QCOMPARE(StrictGifProblems(OutputPath + "/small.gif"), QString());
    }

    void sizeThatIsNotWholePixelsIsRefused_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("words") << "240"
                               << "tall";
        // Text that the converter would read as further filters if it were passed on as the
        // height.
        QTest::newRow("a filter graph") << "240"
                                        << "60,vflip,scale=w=40:h=30";
        QTest::newRow("zero") << "0"
                              << "320";
        QTest::newRow("negative") << "240"
                                  << "-5";
        // An empty box with the custom size switched on counts as a wrong size, not as "use the
        // video's own".
        QTest::newRow("empty") << ""
                               << "320";
        // What the converter would refuse: the program says so first.
        QTest::newRow("a leading zero") << "0240"
                                        << "320";
        // Still a whole number, but one digit beyond the longest the program accepts here.
        QTest::newRow("six digits") << "240"
                                    << "100000";
    }
    // "Keep proportions": the custom size is the box each GIF fits in, so a
    // wide clip is not stretched; without it the GIF is the size asked for.
    void gifKeepsItsProportionsInTheCustomSize_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QSize>("size");
        // 96x64 fits into 240x320 at the smaller of 240/96 = 2.5 and 320/64 = 5. At 2.5 times it
        // becomes 240x160.
        QTest::newRow("kept") << true << QSize(240, 160);
        // Both sides are taken as given, and the picture is pulled to twice the height it would
        // have in proportion.
        QTest::newRow("stretched") << false << QSize(240, 320);
    }
    void gifKeepsItsProportionsInTheCustomSize() {
        QFETCH(bool, keep);
        QFETCH(QSize, size);
        addFiles({clipSmall}); // 96x64
        form->chkCustem->setChecked(true);
        form->chkKeepProportions->setChecked(keep);
        form->edtWidth->setText("240");
        form->edtHeight->setText("320");
        // Removed first, so the size probed below can only come from the GIF made now.
        QFile::remove(OutputPath + "/small.gif");
        form->btnConvertGIF->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        QCOMPARE(ProbeSize(OutputPath + "/small.gif"), size);
        QCOMPARE(StrictGifProblems(OutputPath + "/small.gif"), QString());
        form->chkKeepProportions->setChecked(false);
    }

    void sizeThatIsNotWholePixelsIsRefused() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        addFiles({clipSmall});
        form->chkCustem->setChecked(true);
        form->edtWidth->setText(width);
        form->edtHeight->setText(height);
        QFile::remove(OutputPath + "/small.gif");
        // The marker must survive, which shows that the size is checked before the job's tasks are
        // built.
        form->ConvertTaskList = QStringList{"kept"};
        form->btnConvertGIF->click();
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY2(dialogs->errors[0].contains("whole numbers above 0"), qPrintable(dialogs->errors[0]));
        QCOMPARE(form->ConvertTaskList, QStringList{"kept"});
        // Nothing was written, and the window is ready for a corrected size.
        QVERIFY(!QFileInfo::exists(OutputPath + "/small.gif"));
        QVERIFY(form->isEnabled());
        // The advanced page makes its pair at the video's own size: the size
        // is not its concern.
        dialogs->filesToOpen = {clipSmall};
        form->btnOpenVideo2->click();
        form->edtStartTime->setText("0.5");
        form->edtEndTime->setText("1.5");
        form->edtPhoto->setText("1");
        form->btnVideoToLp2->click();
        // Still the one error from the GIF job. The custom size remains wrong in its boxes, yet
        // this page does not complain.
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // 96x64 is the clip's own size, although the custom size is switched on.
        QCOMPARE(ProbeSize(OutputPath + "/ouput.mov"), QSize(96, 64));
    }

    void sameNameInTwoFoldersMakesTwoGifs() {
        QDir().mkpath(dir.filePath("videos/other"));
        const QString twin = dir.filePath("videos/other/small.mp4");
        // Another length and size than the first small.mp4, so the two GIFs can be told apart by
        // probing.
        QVERIFY(MakeClip(twin, 2, {64, 48}));
        addFiles({clipSmall, twin});
        form->btnConvertGIF->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // The file listed first keeps the plain name and the later one gets the number. Without
        // that, the second GIF would overwrite the first within the same job.
        QCOMPARE(ProbeSize(OutputPath + "/small.gif"), QSize(96, 64));
        QCOMPARE(ProbeSize(OutputPath + "/small (2).gif"), QSize(64, 48));
        QCOMPARE(StrictGifProblems(OutputPath + "/small.gif"), QString());
        QCOMPARE(StrictGifProblems(OutputPath + "/small (2).gif"), QString());
    }

    void joinNamesTheFileThatIsNotAVideo() {
        const QString text = dir.filePath("notes.mov");
        WriteAll(text, "just some words, not a movie");
        addFiles({clipSmall});
        addFiles({text});
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        // Adding the text file has already reported an error. It is cleared so that the count
        // below is the join's alone.
        dialogs->errors.clear();
        form->btnConvertVideoToOne->click();
        QCOMPARE(dialogs->errors.size(), 1);
        // The message must name the file at fault, not merely say that the join failed.
        QVERIFY2(dialogs->errors[0].contains(text) &&
                     dialogs->errors[0].contains("could not be read as a video"),
                 qPrintable(dialogs->errors[0]));
    }

    void progressPanelSaysWhatRunsAndHowFar() {
        const QString clip = dir.filePath("videos/long enough.mp4");
        // Six seconds at a larger size keep the converter busy long enough to be seen at work.
        QVERIFY(MakeClip(clip, 6, {320, 240}));
        addFiles({clip});
        QStringList tasks, percents;
        QTimer watch;
        // Runs while the click below is still in progress, because the job lets events through. It
        // collects what a user would see on the panel over time.
        connect(&watch, &QTimer::timeout, [&] {
            if (form->PanelProgress->isVisible()) {
                tasks << form->lblTask->text();
                percents << form->lblPercent->text();
            }
        });
        watch.start(20);
        form->btnConvertGIF->click();
        watch.stop();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        // Position, number of tasks and the name of the file being made.
        QVERIFY(tasks.contains("1 of 1: long enough.gif"));
        // The running task's share, as the converter reports it.
        const QRegularExpression share("^(\\d{1,3})%");
        // A share above 0 and up to 100 must be seen at least once. A panel stuck at "0%" would
        // not pass.
        bool moved = false;
        for (const QString& text : percents) {
            const QRegularExpressionMatch m = share.match(text);
            if (m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(1).toInt() <= 100)
                moved = true;
        }
        QVERIFY2(moved, qPrintable(percents.join(u'|')));
    }

    // The progress panel's texts fit it, also in a large font.
    void progressPanelFitsALargeFont() {
        // Set before the job, so the panel is laid out in this size when it appears.
        QFont large = form->font();
        large.setPointSize(16);
        form->setFont(large);
        addFiles({clipSmall});
        QStringList problems;
        QTimer watch;
        // Looks only once the percent text is filled, as an empty label would fit in any case.
        connect(&watch, &QTimer::timeout, [&] {
            if (form->PanelProgress->isVisible() && !form->lblPercent->text().isEmpty())
                problems << LayoutProblems(form->PanelProgress);
        });
        watch.start(10);
        // And as the panel goes, with what its last look showed: a short job
        // ends at its first look.
        struct HideWatcher : QObject {
            std::function<void()> onHide;
            // Returns false so that the panel still handles the event itself; the filter only
            // looks on.
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Hide)
                    onHide();
                return false;
            }
        } hidden;
        hidden.onHide = [&] {
            if (!form->lblPercent->text().isEmpty())
                problems << LayoutProblems(form->PanelProgress);
        };
        form->PanelProgress->installEventFilter(&hidden);
        form->btnConvertGIF->click();
        // Taken off before the results are judged, so a later hide cannot add to the list.
        form->PanelProgress->removeEventFilter(&hidden);
        watch.stop();
        // Every look adds an entry, an empty one if all fits. An empty list would mean the panel
        // was never looked at, and the test would have proved nothing.
        QVERIFY(!problems.isEmpty());
        // Drops the looks that found nothing; what is left are real problems.
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.first()));
    }

    void cancelStopsTheJobAndKeepsTheEarlierFile() {
        const QString clip = dir.filePath("videos/rather long.mp4");
        // Forty seconds at 640x480 give enough work for the job to be still running when Cancel is
        // pressed.
        QVERIFY(MakeVideo(clip, "testsrc2=size=640x480:rate=30", 40));
        addFiles({clip, clipSmall});
        const QString gif = OutputPath + "/rather long.gif";
        // Plain words instead of a real GIF, so the slightest change to the earlier file shows
        // when it is read back.
        WriteAll(gif, "an earlier GIF");
        QFile::remove(OutputPath + "/small.gif");
        // Cancel once the converter is at work.
        QTimer watch;
        // A percent text means the converter has begun to report. Cancelling sooner would only
        // test a job that had not started.
        connect(&watch, &QTimer::timeout, [&] {
            if (form->PanelProgress->isVisible() && !form->lblPercent->text().isEmpty())
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        watch.start(20);
        form->btnConvertGIF->click();
        watch.stop();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("The conversion was cancelled."),
                 qPrintable(dialogs->messages[0]));
        QCOMPARE(ReadAll(gif), QByteArray("an earlier GIF"));
        // The second task never ran, and nothing half-made is left.
        QVERIFY(!QFileInfo::exists(OutputPath + "/small.gif"));
        // Half-written files carry a marked name in the output folder, and hidden files are listed
        // too in case they start with a dot.
        QCOMPARE(QDir(OutputPath).entryList({"*.quorvane-*"}, QDir::Files | QDir::Hidden), QStringList());
        // The cancelled converter must have ended, not just been left to itself.
        QCOMPARE(OwnChildren(), QString());
        // A second look across the whole system: -f searches full command lines, and the clip's
        // name is part of the converter's. pgrep does not list itself.
        QVERIFY(RunTool("pgrep", {"-f", "rather long"}).trimmed().isEmpty());
        QVERIFY(form->isEnabled());
    }

    void closingDuringAJobAsksFirst_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop and quit") << true;
        QTest::newRow("keep converting") << false;
    }
    void closingDuringAJobAsksFirst() {
        QFETCH(bool, stop);
        const QString clip = dir.filePath("videos/closed mid-job.mp4");
        QVERIFY(MakeVideo(clip, "testsrc2=size=320x240:rate=30", 8));
        addFiles({clip});
        const QString gif = OutputPath + "/closed mid-job.gif";
        WriteAll(gif, "an earlier GIF");
        form->chkShowOutputDirectory->setChecked(true);
        dialogs->answerYes = stop;
        // The window is closed (its title bar's button) once the converter is at work.
        bool closed = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // The flag is set before close(), because the question is asked inside that call and
            // the timer may fire again meanwhile. Without it the window could be closed twice and
            // ask twice.
            if (!closed && form->PanelProgress->isVisible() && !form->lblPercent->text().isEmpty()) {
                closed = true;
                form->close();
            }
        });
        watch.start(20);
        form->btnConvertGIF->click();
        watch.stop();
        // One question, in both rows.
        QCOMPARE(dialogs->questions, QStringList{"A conversion is running. Stop it and quit?"});
        // Unlike the Cancel button, closing brings up no message about a cancelled conversion.
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        QCOMPARE(OwnChildren(), QString());
        if (stop) {
            // Stopped as Cancel stops, then closed: nothing more is done.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), Patience);
            // The stopped job leaves the earlier file untouched and does not open the output
            // folder, although the box is ticked.
            QCOMPARE(ReadAll(gif), QByteArray("an earlier GIF"));
            QCOMPARE(dialogs->opened, QStringList());
        } else {
            // The job ran on to its end after the question: a real GIF has replaced the earlier
            // file, and the folder was opened as usual.
            QVERIFY(form->isVisible());
            QCOMPARE(ProbeSize(gif), QSize(320, 240));
            QCOMPARE(dialogs->opened, QStringList{OutputPath});
        }
    }

    // Closing while "Add Media File" makes the preview frames asks too, and
    // stopping ends it: no converter runs on unseen.
    void closingWhileAddingAsksFirst() {
        QStringList files;
        // The two clips in turn, four files in all, so that there is still work left when the
        // window is closed.
        for (int i = 0; i < 4; ++i)
            files << (i % 2 ? clipA : clipB);
        dialogs->answerYes = true;
        bool closed = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // Adding files shows no progress panel, so a running child process is the sign that a
            // frame is being made.
            if (!closed && !OwnChildren().isEmpty()) {
                closed = true;
                form->close();
            }
        });
        // Looks more often than the job tests do, since making one frame takes little time.
        watch.start(5);
        addFiles(files);
        watch.stop();
        QCOMPARE(dialogs->questions, QStringList{"A conversion is running. Stop it and quit?"});
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join(u'\n')));
        // Fewer rows than files: the adding stopped part way instead of finishing first.
        QVERIFY(form->lvMain->topLevelItemCount() < 4);
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), Patience);
        QCOMPARE(OwnChildren(), QString());
    }

    void failedJobSaysWhy_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no ffmpeg") << "ffmpeg"
                                   << "apt-get install ffmpeg";
        QTest::newRow("not a video") << "text"
                                     << "words.mov is not a video the converter can read, or it is damaged.";
    }
    void failedJobSaysWhy() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // For the missing converter a good clip is used, so the file itself cannot be the cause.
        const QString source = fault == "text" ? dir.filePath("words.mov") : clipSmall;
        if (fault == "text")
            WriteAll(source, "no video here");
        // The row is put in directly, since adding the file the usual way would already report it.
        // The failure then comes from the job.
        new QTreeWidgetItem(form->lvMain, QStringList{"0", source, "96", "64"});
        const QByteArray path = qgetenv("PATH");
        // A search path naming a folder that does not exist, so the converter cannot be found.
        if (fault == "ffmpeg")
            qputenv("PATH", dir.filePath("nothing here").toUtf8());
        form->btnConvertGIF->click();
        // Put back before the first check. A failing check leaves the test at once, and later
        // tests need the real path.
        qputenv("PATH", path);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].startsWith("The converter could not make:") &&
                     dialogs->messages[0].contains(reason),
                 qPrintable(dialogs->messages[0]));
        // ffmpeg's own words, with its parts' names and addresses, only behind "Show Details".
        QVERIFY2(!dialogs->messages[0].contains(" @ 0x"), qPrintable(dialogs->messages[0]));
        // The raw output belongs in the details, where it can still be looked up, while the
        // message has the plain reason.
        if (fault == "text")
            QVERIFY2(dialogs->details[0].contains("moov atom not found"), qPrintable(dialogs->details[0]));
    }

    // A file's preview frame is made without the progress panel, which is
    // for jobs.
    void addingAFileShowsNoPanel() {
        int shown = 0;
        // Counts each time the panel comes up, which catches even a moment too short for a timer
        // to see.
        PanelWatcher watcher([&] { ++shown; });
        form->PanelProgress->installEventFilter(&watcher);
        addFiles({clipA});
        QCOMPARE(shown, 0);
        QCOMPARE(form->lvMain->topLevelItemCount(), 1);
        QVERIFY(form->isEnabled());
        QCOMPARE(form->lvMain->topLevelItem(0)->text(2), QStringLiteral("160"));
    }

    // Five files picked, the second damaged: every one has its row, the
    // damaged one marked and without a size (which the join then refuses),
    // and one message names it after the rest are added.
    void aDamagedFileAmongSeveralKeepsTheRest() {
        const QString damaged = dir.filePath("damaged clip.mp4");
        // The length is given because the data starts with zero bytes, which would otherwise end
        // the text: 4 + 8 = 12. The literal is split so that the hex escape stops after "18" and
        // does not take in the "f" of "ftyp". The result begins like an MP4 file and holds no
        // movie.
        WriteAll(damaged, QByteArray("\0\0\0\x18"
                                     "ftypmp42",
                                     12) +
                              QByteArray(500, 'x'));
        addFiles({clipA, damaged, clipB, clipSmall, clipA});
        QCOMPARE(form->lvMain->topLevelItemCount(), 5);
        // The damaged file shows no number but has used up 1, so the next row is 2.
        const QStringList numbers = {"0", "", "2", "3", "4"};
        const QStringList files = {clipA, damaged, clipB, clipSmall, clipA};
        for (int i = 0; i < 5; ++i) {
            const QTreeWidgetItem* row = form->lvMain->topLevelItem(i);
            QCOMPARE(row->text(0), numbers[i]);
            QCOMPARE(row->text(1), files[i]);
            // The size is missing in row 1 and nowhere else.
            QCOMPARE(row->text(2).isEmpty(), i == 1);
        }
        // The reason stays with the row as its tooltip after the message is closed.
        QVERIFY(form->lvMain->topLevelItem(1)->toolTip(1).contains("damaged clip.mp4"));
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY2(dialogs->errors[0].contains("\"" + damaged + "\""), qPrintable(dialogs->errors[0]));
        QVERIFY(form->isEnabled());
    }

    void droppedFilesBecomeRows() {
        // The drop goes through the window's own handlers, so it is tested apart from the open
        // dialog.
        QVERIFY(drop({clipA, clipSmall}, form->lvMain));
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        QCOMPARE(form->lvMain->topLevelItem(0)->text(1), clipA);
        QCOMPARE(form->lvMain->topLevelItem(1)->text(1), clipSmall);
        QCOMPARE(form->lvMain->topLevelItem(1)->text(2), QStringLiteral("96"));
        QCOMPARE(form->lvMain->topLevelItem(1)->text(3), QStringLiteral("64"));
        // A folder without media is taken, and says it adds nothing.
        QTemporaryDir empty;
        WriteAll(empty.filePath("notes.txt"), "words");
        // The drop counts as taken even though no row comes of it; the user is told by a message
        // instead.
        QVERIFY(drop({empty.path()}, form->lvMain));
        QCOMPARE(form->lvMain->topLevelItemCount(), 2);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(dialogs->messages[0].contains("holds no movie"), qPrintable(dialogs->messages[0]));
        dialogs->messages.clear();
        // A file that is not a video gets what the open dialog's pick would.
        const QString text = dir.filePath("dropped notes.mov");
        WriteAll(text, "just some words");
        QVERIFY(drop({text}, form->lvMain));
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY(dialogs->errors[0].contains("dropped notes.mov"));
    }

    // A folder dropped on the media list adds its movies, each Live Photo
    // pair as one row (its movie), and its Motion Photos, from every folder
    // below it, found by what they hold; its other files are left out. The
    // rows then convert as any: here to GIFs.
    void droppedFolderAddsItsMediaAndConverts() {
        QTemporaryDir library;
        // A blank, a quote and a non-ASCII letter in the folder name, and a second level below it.
        const QString nested = library.filePath("Trip 'ünd'/older");
        QVERIFY(QDir().mkpath(nested));
        QVERIFY(QFile::copy(clipSmall, library.filePath("Trip 'ünd'/walk.mp4")));
        // Both halves of a Live Photo under the same base name, so they can be found as a pair.
        for (const char* ext : {"jpg", "mov"})
            QVERIFY(QFile::copy(QStringLiteral(QUORVANE_FIXTURES "iphone-live-photo/train.") + ext,
                                nested + "/train." + ext));
        // The same picture and movie once more, packed into a single file at the top of the
        // folder.
        QCOMPARE(RunTool(BinDir() + "Report.exe", {"--motion-photo", nested + "/train.jpg",
                                                   nested + "/train.mov", library.filePath("PXL_1.MP.jpg")}),
                 QString());
        WriteAll(library.filePath("notes.txt"), "words");
        // A real picture with no movie beside or inside it, which must be left out as the text
        // file is.
        QVERIFY(RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1", library.filePath("lonely.jpg")}));

        QVERIFY(drop({library.path()}, form->lvMain));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        QStringList rows;
        for (int i = 0; i < form->lvMain->topLevelItemCount(); ++i)
            rows << form->lvMain->topLevelItem(i)->text(1);
        // The rows come sorted by path. The pair appears as its movie only, with no row for
        // "train.jpg".
        QCOMPARE(rows, QStringList({library.filePath("PXL_1.MP.jpg"), nested + "/train.mov",
                                    library.filePath("Trip 'ünd'/walk.mp4")}));
        // A filled width shows that the converter could read the file, the Motion Photo included.
        for (int i = 0; i < form->lvMain->topLevelItemCount(); ++i)
            QVERIFY2(!form->lvMain->topLevelItem(i)->text(2).isEmpty(), qPrintable(rows[i]));

        form->btnConvertGIF->click();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(u'\n')));
        for (const char* gif : {"PXL_1.MP.gif", "train.gif", "walk.gif"})
            QCOMPARE(StrictGifProblems(OutputPath + "/" + gif), QString());
    }

    void oneDroppedVideoOpensOnALivePhotoPage() {
        form->pgc1->setCurrentWidget(form->ts3);
        // The page works on one video, so two files at once are refused.
        QVERIFY(!drop({clipA, clipB}, form->lvVideo));
        QVERIFY(drop({clipB}, form->lvVideo));
        QCOMPARE(form->lblOpenVideo->text(), clipB);
        // clipB runs 3 s, and the page shows one picture for each second.
        QCOMPARE(form->lvVideo->count(), 3);
        form->pgc1->setCurrentWidget(form->ts4);
        // The advanced page takes a drop as well, and its player gets the same file as its label.
        QVERIFY(drop({clipA}, form->pnl2));
        QCOMPARE(form->lblOpenVideo2->text(), clipA);
        QCOMPARE(form->WindowsMediaPlayer2->URL(), clipA);
    }

    // In the middle of the screen, and on it: on a screen smaller than the
    // design size the window is made to fit.
    void firstShowsInTheMiddleOfTheScreen() {
        const QRect screen = form->screen()->availableGeometry();
        const QPoint middle = form->frameGeometry().center();
        // Two pixels are allowed, one in each direction, because the centre of an even width or
        // height falls between pixels.
        QVERIFY2((middle - screen.center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(middle.x()).arg(middle.y())));
        // A window whose least size is larger than the screen cannot lie fully on it, so that case
        // is left out.
        if (screen.width() >= form->minimumWidth() && screen.height() >= form->minimumHeight())
            QVERIFY(screen.contains(form->frameGeometry()));
        if (screen.width() < 916)
            QVERIFY(form->width() < 916);
    }

    // The easy page's pictures have as many pixels as the screen shows in
    // their place: at twice the scale, twice as many (tst_mainwindow_scaled
    // runs this at QT_SCALE_FACTOR=2).
    void thumbnailsAreSharpAtAnyScale() {
        form->OpenFiles({clipA});
        QVERIFY(form->lvVideo->count() > 0);
        const qreal ratio = form->lvVideo->devicePixelRatioF();
        const QPixmap shown = form->lvVideo->item(0)->icon().pixmap(QSize(100, 100), ratio);
        // At a scale of 2 the picture takes 100x100 places on the form and holds 200x200 pixels.
        QCOMPARE(shown.size(), QSize(100, 100) * ratio);
        QCOMPARE(shown.devicePixelRatio(), ratio);
        QCOMPARE(form->ilVideo.first().size(), QSize(100, 100));
        // At normal scale there is no larger picture to compare with, and the checks above are
        // enough.
        if (ratio == 1)
            return;
        // Its own pixels, with the detail a small picture blown up lacks.
        const auto detail = [](const QImage& image) {
            // Adds up the brightness steps between neighbours in each row: 10, 50, 20 gives 40 +
            // 30 = 70. A blurred picture has smaller steps and a lower sum. x starts at 1 because
            // the first pixel has no left neighbour.
            qint64 sum = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 1; x < image.width(); ++x)
                    sum += qAbs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
            }
            return double(sum);
        };
        // What the screen would show if the small picture were merely stretched to the larger
        // size.
        const QImage blownUp =
            form->ilVideo.first().scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The margin of 1.3 keeps small differences in scaling from passing as real detail.
        QVERIFY2(
            detail(shown.toImage()) > 1.3 * detail(blownUp),
            qPrintable(QStringLiteral("%1 against %2").arg(detail(shown.toImage())).arg(detail(blownUp))));
    }

    // Every control a screen reader reaches has a name, and no two boxes
    // share one; so do the easy page's pictures.
    void everyControlHasAName() {
        // Fills the easy page, so that its pictures have names to check.
        form->OpenFiles({clipSmall});
        QStringList boxes;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // The kinds of widget a user can operate or read from; labels and panels are not
            // counted.
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                                 qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w);
            // Left out are Qt's own inner parts, whose names start with "qt_", the memo, scroll
            // bars, headers and anything sitting inside a button.
            if (!control || w->objectName().startsWith(QStringLiteral("qt_")) || w == form->Memo1 ||
                qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w) ||
                qobject_cast<QAbstractButton*>(w->parentWidget()))
                continue;
            // Asks for the name the way a screen reader gets it, so it may come from any source
            // the toolkit allows.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            QVERIFY(face);
            const QString name = face->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(w->metaObject()->className() + (u' ' + w->objectName())));
            if (qobject_cast<QLineEdit*>(w))
                boxes << name;
        }
        // Seven boxes, the same ones that are paired with captions in layoutHoldsAtEverySize(). A
        // new box changes this number.
        QCOMPARE(boxes.size(), 7);
        // A set drops doubles, so equal sizes mean that all names differ.
        QCOMPARE(QSet<QString>(boxes.begin(), boxes.end()).size(), boxes.size());
        QVERIFY(form->lvVideo->count() > 0);
        QCOMPARE(form->lvVideo->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Second 0"));
    }

    // Alt and a menu's underlined letter open it.
    void menusOpenFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("items");
        // The empty text is the separator line between the entries.
        QTest::newRow("Alt+F") << int(Qt::Key_F) << QStringList{"Add File", "Clear", "", "Exit"};
        QTest::newRow("Alt+H") << int(Qt::Key_H) << QStringList{"Visit Website", "E-Mail", "", "About"};
    }
    void menusOpenFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(QStringList, items);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form, Qt::Key(key), Qt::AltModifier);
        QMenu* open = nullptr;
        // The assignment is part of the condition: it is tried again until a menu is open, and the
        // pointer then holds that menu.
        QTRY_VERIFY_WITH_TIMEOUT((open = qobject_cast<QMenu*>(QApplication::activePopupWidget())), Patience);
        QStringList texts;
        for (const QAction* action : open->actions())
            texts << action->text();
        QCOMPARE(texts, items);
        // Closed again, since an open menu would take the keys and clicks that come after it.
        open->close();
    }

    void helpMenuAndAbout() {
        form->Website1Click();
        form->EMail1Click();
        QCOMPARE(dialogs->opened,
                 QStringList({"https://www.quorvane.example/", "mailto:support@quorvane.example"}));
        QCOMPARE(FormAbout->lblSoftName->text(), QStringLiteral("Quorvane"));
        QCOMPARE(FormAbout->lblVerNumber->text(), QStringLiteral("0.1"));
        QCOMPARE(FormAbout->lblWebsite->text(), SoftwareWebsite);
        QCOMPARE(FormAbout->lblEmail->text(), SoftwareEmail);
        QCOMPARE(FormAbout->windowTitle(), QStringLiteral("About"));
        // Both keys must close the box, so it is opened once for each.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            // The box is modal and About1Click() does not return while it is up, so the key has to
            // be sent from inside. The lambda runs with the box on the screen; the key is copied
            // into it.
            dialogs->onModal = [key](QDialog& d) {
                QVERIFY(d.isVisible());
                QTest::keyClick(&d, key);
                QVERIFY(!d.isVisible());
            };
            form->About1Click();
        }
        // One showing for each key, which also proves that the checks in the lambda were reached.
        QCOMPARE(dialogs->modalShown, 2);
    }
};

// The class is declared in a .cpp file, so the output of moc is included after it; without that,
// its meta-object and test slots would not be linked.
QUORVANE_TEST_MAIN(TestMainWindow, TApplication)
#include "tst_mainwindow.moc"
