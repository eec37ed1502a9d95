#include "gui/UnitMain.h"

#include "core/Basic/AtomicFile.h"
#include "core/Basic/Errors.h"
#include "core/Commands.h"
#include "core/ConverterJob.h"
#include "core/EarlierPair.h"
#include "core/LibraryConversion.h"
#include "core/OutputFolder.h"
#include "core/Platform/Dialogs.h"
#include "core/Runner.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "core/UnitLog.h"
#include "gui/Controls/TImage.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/Platform/Desktop.h"
#include "gui/Platform/Guard.h"
#include "gui/UnitAbout.h"
#include "gui/UnitMainConstants.h"
#include "gui/UnitPrview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtMath>

// ---- Window events and output settings

void TFormMain::FormCreate() {
    WriteLog(QStringLiteral("FormCreate"));
    ConvertTaskList.clear();
    // A working folder of this program's own; the converter's records of
    // its clips stay in the shared one, for later jobs and programs.
    m_session = std::make_unique<SessionFolder>(TempFolder());
    TempPath = m_session->path().isEmpty() ? TempFolder() : m_session->path();
    m_job = new ConverterJob(ConverterPath(), TempPath, this, TempFolder());
    connect(m_job, &ConverterJob::taskStarted, this, &TFormMain::ShowTask);
    connect(m_job, &ConverterJob::progressed, this, &TFormMain::ShowProgress);
    connect(m_job, &ConverterJob::taskEnded, this, &TFormMain::HideTask);
    WindowsMediaPlayer2->setEnableContextMenu(false);
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The window first shows in the middle of its screen, and within it: on
    // a screen smaller than its design size it is made smaller, down to
    // its least.
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        const QSize fits = size().boundedTo(room.size() - frame).expandedTo(minimumSize());
        if (fits != size())
            resize(fits);
        const QSize outer = frameGeometry().size();
        move(room.x() + (room.width() - outer.width()) / 2, room.y() + (room.height() - outer.height()) / 2);
    }
    try {
        FormShow();
    } catch (...) {
        ShowCurrentException();
    }
}

void TFormMain::FormShow() {
    WriteLog(QStringLiteral("FormShow"));
    setWindowTitle(SoftwareName);
    ApplicationTitle = windowTitle();
    InitOutputDirectory();
    PreviewCounter = 0;
    ForceFolder(TempPath);
}

void TFormMain::InitOutputDirectory() {
    OutputPath = DefaultOutputFolder(SoftwareName);
    edtOutPutFolder->setText(OutputPath);
    ForceFolder(OutputPath);
}

void TFormMain::Button3Click() {
    const QString folder = SelectOutputFolder(edtOutPutFolder->text(), this);
    edtOutPutFolder->setText(folder);
    OutputPath = folder;
}

void TFormMain::Button5Click() {
    ShellOpen(edtOutPutFolder->text());
}

void TFormMain::CheckOpenOutput() {
    if (m_quitAfterJob)
        return;
    if (lvMain->topLevelItemCount() < 1 || !chkShowOutputDirectory->isChecked())
        return;
    const QString folder = edtOutPutFolder->text();
    if (m_lastMade.isEmpty())
        ShellOpen(folder);
    else
        ShowItemsSelected(m_lastMade, [folder] { ShellOpen(folder); });
}

void TFormMain::Exit1Click() {
    close();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    if (!m_job->isRunning() && (!m_addingFiles || m_quitAfterJob)) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The job must not run on unseen, nor its messages go unread.
    event->ignore();
    if (m_quitAfterJob || !Dialogs().ask(tr("A conversion is running. Stop it and quit?"),
                                         tr("Stop and quit"), tr("Keep converting")))
        return;
    m_quitAfterJob = true;
    // The job may have ended while the question was open; files being added
    // close the window once the one in hand is done.
    if (m_job->isRunning())
        btnCancelClick();
    else if (!m_addingFiles)
        QTimer::singleShot(0, this, &QWidget::close);
}

// ---- The runner

namespace {
QString Clock(double seconds) {
    const int s = qMax(0, qRound(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

void TFormMain::ConvertProc(const TaskOutputs& outputs) {
    ConvertTaskIndex = 0;
    m_inFrontAtEnd = true;
    if (ConvertTaskList.isEmpty())
        return;
    QList<ConverterTask> tasks;
    for (qsizetype i = 0; i < ConvertTaskList.size(); ++i)
        tasks.append({ConvertTaskList[i], outputs.files.value(i), outputs.check && i < outputs.files.size()});
    btnCancel->setEnabled(true);
    pb1->setMaximum(int(tasks.size()));
    m_jobClock.start();
    m_job->run(tasks, outputs.buildOnEachOther);
    setEnabled(true);
    // Asked to stop and quit: the window closes once the handler that ran
    // the job is done with it.
    if (m_quitAfterJob)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TFormMain::ShowTask(int index, int count, const QString& output) {
    if (m_withoutPanel)
        return;
    pb1->setValue(index + 1);
    setEnabled(false);
    m_taskIndex = index;
    m_taskCount = count;
    lblTask->setText(tr("%1 of %2: %3").arg(index + 1).arg(count).arg(ExtractFileName(output)));
    lblPercent->clear();
    // At its design size (430 x 71), or larger where its texts need it, and
    // then centred on the window by its outer size, from the client area's
    // corner: by the size it is shown at, also the first time.
    PanelProgress->adjustSize();
    PanelProgress->resize(PanelProgress->size().expandedTo(QSize(430, 71)));
    const QPoint corner((frameGeometry().width() - PanelProgress->width()) / 2,
                        (frameGeometry().height() - PanelProgress->height()) / 2);
    PanelProgress->move(centralWidget()->mapToGlobal(corner));
    PanelProgress->setEnabled(true);
    PanelProgress->raise();
    PanelProgress->show();
}

void TFormMain::ShowProgress(double percent, double secondsLeft) {
    if (m_withoutPanel)
        return;
    // The share of the whole job: each task an equal part of it. The time
    // left is the task's own while it is the last, else the pace so far
    // over what is left of the job.
    const double count = qMax(1, m_taskCount);
    const double share = qBound(0.0, (m_taskIndex + percent / 100) / count, 1.0);
    double left = secondsLeft;
    if (m_taskIndex + 1 < m_taskCount)
        left = share > 0.02 ? m_jobClock.elapsed() / 1000.0 * (1 - share) / share : -1;
    QString text = QStringLiteral("%1%").arg(qFloor(share * 100));
    if (left >= 0)
        text += tr(", %1 left").arg(Clock(left));
    lblPercent->setText(text);
}

void TFormMain::HideTask(int index) {
    if (m_withoutPanel)
        return;
    ConvertTaskIndex = index + 1;
    // Asked before the panel goes: the window system may take a moment
    // to give the window back its place in front.
    m_inFrontAtEnd = ProgramInFront();
    PanelProgress->hide();
}

void TFormMain::RunAndWait(const QString& line) {
    // One converter waited for, without the progress panel: its caller
    // keeps the window disabled meanwhile.
    m_withoutPanel = true;
    const auto panel = qScopeGuard([this] { m_withoutPanel = false; });
    m_job->run({{line, {}}});
}

void TFormMain::btnCancelClick() {
    btnCancel->setEnabled(false);
    m_job->stop();
}

bool TFormMain::RunJob(const QStringList& lines, const QStringList& results, bool stopAtFailure) {
    ConvertTaskList.clear();
    for (const QString& line : lines) {
        WriteLog(line);
        ConvertTaskList.append(line);
    }
    ConvertProc({results, true, stopAtFailure});
    m_lastMade = m_job->made();
    QStringList madeNames;
    for (const QString& result : m_lastMade)
        madeNames << ExtractFileName(result);
    const QString message = m_job->failureMessage();
    if (message.isEmpty()) {
        NotifyIfAway(tr("Conversion done"), madeNames.join(u'\n'));
        return true;
    }
    // The user stopped the job to quit, and knows.
    if (m_quitAfterJob)
        return false;
    NotifyIfAway(m_job->stopAsked() ? tr("Conversion cancelled") : tr("Conversion failed"), message);
    ShowMsg(message, m_job->stopAsked() ? QString() : m_job->failureDetails());
    return false;
}

TFormMain::Existing TFormMain::AskAboutExisting(const QStringList& existing) {
    if (existing.isEmpty())
        return Existing::Replace;
    int answer = m_existingAnswer;
    if (answer < 0) {
        QStringList names;
        for (const QString& path : existing.mid(0, 5))
            names << QStringLiteral("\"") + ExtractFileName(path) + u'"';
        if (existing.size() > 5)
            names << tr("%1 more").arg(existing.size() - 5);
        bool remember = false;
        answer =
            Dialogs().choose(tr("These files are in \"%1\" already: %2.\n\nReplace them with the new ones, "
                                "or keep both, the new ones with a number in their names?")
                                 .arg(QFileInfo(existing.first()).path(), names.join(QStringLiteral(", "))),
                             {tr("Replace"), tr("Keep both"), tr("Cancel")},
                             tr("Do the same for the rest of this session"), remember);
        if (remember && answer >= 0 && answer < 2)
            m_existingAnswer = answer;
    }
    return answer == 0 ? Existing::Replace : answer == 1 ? Existing::KeepBoth : Existing::Cancel;
}

bool TFormMain::ProgramInFront() const {
    // The progress panel and the other windows are the program's too.
    for (const QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void TFormMain::NotifyIfAway(const QString& summary, const QString& body) {
    if (!m_inFrontAtEnd)
        NotifyDesktop(summary, body);
}

// ---- Media list page

void TFormMain::btnAddFileClick() {
    dlgOpenSourceFile.AllowMultiSelect = true;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    AddMediaFiles(dlgOpenSourceFile.Files);
}

void TFormMain::AddMediaFiles(const QStringList& given) {
    // A folder adds its movies, its Live Photo pairs (their movies) and its
    // Motion Photos, found in every folder below it by what they hold.
    QStringList files;
    for (const QString& path : given) {
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        QList<LibraryFile> found;
        QString error;
        if (!LibraryFilesOf({path}, AppPath, found, error)) {
            ShowMsg(tr("The folder \"%1\" could not be looked through.").arg(path), error);
            continue;
        }
        const QStringList rows = MediaListRows(found);
        if (rows.isEmpty())
            ShowMsg(tr("The folder \"%1\" holds no movie, Live Photo or Motion Photo.").arg(path));
        files << rows;
    }
    // Closing meanwhile asks as during a job, and stops the rest.
    m_addingFiles = true;
    const auto added = qScopeGuard([this] {
        m_addingFiles = false;
        if (m_quitAfterJob)
            QTimer::singleShot(0, this, &QWidget::close);
    });
    // A file whose frame cannot be made keeps its row, with no number and no
    // size, named in a message after the rest are added.
    QStringList failures;
    for (const QString& file : files) {
        if (m_quitAfterJob)
            return;
        try {
            CheckNameIsText(file);
        } catch (const std::exception& e) {
            failures << QString::fromUtf8(e.what());
            continue;
        }
        ++PreviewCounter;
        const int n = PreviewCounter - 1;
        ForceFolder(TempPath);
        const QString framePath = TempPath + PathDelim + QString::number(n) + QStringLiteral(".jpg");
        // A frame left by an earlier run must not pass for this file's frame.
        QFile::remove(framePath);
        const QString line = PreviewFrameCommand(AppPath, file, TempPath, n);
        WriteLog(line);
        setEnabled(false);
        RunAndWait(line);
        setEnabled(true);
        if (m_quitAfterJob)
            return;
        auto* item = new QTreeWidgetItem(lvMain);
        item->setText(1, file);
        try {
            imgTemp->LoadFromFile(framePath);
        } catch (const EInOutError&) {
            const QString why = tr("No preview frame could be made from \"%1\". "
                                   "Is it a video, and can it be read?")
                                    .arg(file);
            item->setToolTip(1, why);
            item->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
            failures << why;
            continue;
        }
        item->setText(0, QString::number(n));
        item->setText(2, QString::number(imgTemp->picture().width()));
        item->setText(3, QString::number(imgTemp->picture().height()));
    }
    if (!failures.isEmpty())
        Dialogs().showError(failures.join(QStringLiteral("\n\n")));
}

void TFormMain::OpenFiles(const QStringList& files) {
    if (files.size() == 1 && QFileInfo(files.first()).isFile() && lvMain->topLevelItemCount() == 0) {
        pgc1->setCurrentWidget(ts3);
        OpenEasyVideo(files.first());
        return;
    }
    pgc1->setCurrentWidget(ts1);
    AddMediaFiles(files);
}

void TFormMain::OpenHandedFiles(const QStringList& files) {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if ((m_job && m_job->isRunning()) || QApplication::activeModalWidget()) {
        QTimer::singleShot(500, this, Guarded([this, files] { OpenHandedFiles(files); }));
        return;
    }
    if (!files.isEmpty())
        OpenFiles(files);
}

void TFormMain::btnRemoveFileClick() {
    for (int i = lvMain->topLevelItemCount() - 1; i >= 0; --i) {
        if (lvMain->topLevelItem(i)->isSelected())
            delete lvMain->takeTopLevelItem(i);
    }
}

void TFormMain::btnClearFileClick() {
    lvMain->clear();
    imgShow->Clear();
}

void TFormMain::lvMainSelectItem(QTreeWidgetItem* Item, bool Selected) {
    Q_UNUSED(Item);
    if (Selected) {
        for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lvMain->topLevelItem(i);
            if (row->isSelected()) {
                // A row without a number is a file of which no frame was made.
                if (row->text(0).isEmpty())
                    throw EInOutError(
                        tr("No preview: \"%1\" could not be read as a video.").arg(row->text(1)));
                imgShow->LoadFromFile(TempPath + PathDelim + row->text(0) + QStringLiteral(".jpg"));
                break;
            }
        }
    }
    if (lvMain->topLevelItemCount() == 0)
        imgShow->Clear();
}

void TFormMain::btnConvertGIFClick() {
    InitOutput();
    AlltoGif();
    CheckOpenOutput();
}

void TFormMain::btnConvertVideoToOneClick() {
    InitOutput();
    AllMovToOne();
    CheckOpenOutput();
}

// ---- Batch jobs

void TFormMain::InitOutput() {
    // A new job: none of its files is made yet, and what a program that is
    // gone left aside in its folders is put right before anything is asked.
    m_lastMade.clear();
    EarlierPair::RecoverFolder(OutputPath);
    EarlierPair::RecoverFolder(TempPath);
    OutputSizeOption = OutputSizeOptionFor(chkCustem->isChecked(), edtWidth->text(), edtHeight->text());
}

void TFormMain::CheckOutputSize() const {
    // Only sizes in whole pixels above 0 reach the converter; a job that
    // makes its results at their own size does not ask.
    if (!chkCustem->isChecked())
        return;
    for (const QString& text : {edtWidth->text(), edtHeight->text()}) {
        if (!IsPixelCount(text))
            throw EConvertError(tr("'%1' is not a valid size: the width and the height are "
                                   "whole numbers above 0, of at most "
                                   "five digits and without a leading 0")
                                    .arg(text));
    }
}

void TFormMain::AlltoGif() {
    if (lvMain->topLevelItemCount() == 0)
        return;
    CheckOutputSize();
    ForceFolder(OutputPath);
    QStringList sources;
    for (int i = 0; i < lvMain->topLevelItemCount(); ++i)
        sources << lvMain->topLevelItem(i)->text(1);
    QStringList gifs = GifPathsFor(OutputPath, sources);
    QStringList existing;
    for (const QString& gif : gifs) {
        if (QFileInfo::exists(gif))
            existing << gif;
    }
    switch (AskAboutExisting(existing)) {
    case Existing::Cancel:
        return;
    case Existing::KeepBoth:
        for (QString& gif : gifs) {
            if (existing.contains(gif))
                gif = FreePathBeside(gif, gifs);
        }
        break;
    case Existing::Replace:
        break;
    }
    QStringList lines;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // With its proportions kept, each GIF fits the custom size as its
        // row's picture does.
        QString size = OutputSizeOption;
        if (chkCustem->isChecked() && chkKeepProportions->isChecked()) {
            const QTreeWidgetItem* row = lvMain->topLevelItem(int(i));
            size = FittedSizeOptionFor(edtWidth->text(), edtHeight->text(),
                                       QSize(row->text(2).toInt(), row->text(3).toInt()));
        }
        lines << GifCommand(AppPath, sources[i], size, gifs[i]);
    }
    RunJob(lines, gifs);
}

namespace {
int RowNumber(const QTreeWidgetItem* row, int column) {
    bool ok = false;
    const int value = row->text(column).toInt(&ok);
    // A row without a size is a file whose preview frame could not be made.
    if (!ok)
        throw EConvertError(QCoreApplication::translate("TFormMain",
                                                        "\"%1\" could not be read as a video, so it cannot "
                                                        "be joined. Remove it from the list.")
                                .arg(row->text(1)));
    return value;
}

bool ColumnDiffers(const QTreeWidget* list, int column) {
    const int first = RowNumber(list->topLevelItem(0), column);
    for (int i = 1; i < list->topLevelItemCount(); ++i) {
        if (RowNumber(list->topLevelItem(i), column) != first)
            return true;
    }
    return false;
}
} // namespace

void TFormMain::AllMovToOne() {
    Memo1->clear();
    const int rows = lvMain->topLevelItemCount();
    if (rows == 0)
        return;
    CheckOutputSize();
    const bool widthsDiffer = ColumnDiffers(lvMain, 2);
    const bool heightsDiffer = ColumnDiffers(lvMain, 3);
    if (widthsDiffer || heightsDiffer) {
        // Which file is which size, behind the message's details.
        QStringList sizes;
        for (int i = 0; i < rows; ++i) {
            const QTreeWidgetItem* row = lvMain->topLevelItem(i);
            sizes << QStringLiteral("%1 x %2: %3").arg(row->text(2), row->text(3), row->text(1));
        }
        ShowMsg(tr("Don't Convert.\n\rdifferent video file sizes. (width or height)"), sizes.join(u'\n'));
        return;
    }
    for (int i = 0; i < rows; ++i) {
        const QString source = lvMain->topLevelItem(i)->text(1);
        if (!CanJoinPath(source)) {
            ShowMsg(tr("Don't Convert.\nA file name with a line break cannot be joined:\n") + source);
            return;
        }
    }
    QStringList list;
    for (int i = 0; i < rows; ++i) {
        const QString line = JoinListLine(lvMain->topLevelItem(i)->text(1));
        list << line;
        WriteLog(line);
    }
    Memo1->setPlainText(list.join(u'\n'));

    ForceFolder(OutputPath);
    QString joined = OutputPath + PathDelim + QStringLiteral("output.mov");
    const Existing answer = AskAboutExisting(QFileInfo::exists(joined) ? QStringList{joined} : QStringList());
    if (answer == Existing::Cancel)
        return;
    if (answer == Existing::KeepBoth)
        joined = FreePathBeside(joined);
    const QString listPath = OutputPath + PathDelim + QStringLiteral("sourcefile.txt");
    QByteArray bytes;
    for (const QString& line : list)
        bytes += line.toLocal8Bit() + "\r\n";
    // The list is ours: a link of its name is replaced, never written through.
    ReplaceFileAtomically(listPath, bytes);

    RunJob({JoinCommand(AppPath, OutputPath, OutputSizeOption, ExtractFileName(joined))}, {joined});
}

// ---- Easy page

void TFormMain::btnOpenVideoClick() {
    lvVideo->clear();
    ilVideo.clear();
    dlgOpenSourceFile.AllowMultiSelect = false;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    OpenEasyVideo(dlgOpenSourceFile.Files.first());
}

void TFormMain::OpenEasyVideo(const QString& file) {
    CheckNameIsText(file);
    lvVideo->clear();
    ilVideo.clear();
    lblOpenVideo->setText(file);
    lblOpenVideo->adjustSize();
    ScreenshotCount = 0;
    ConvertTaskList.clear();
    ForceFolder(TempPath);
    // Screenshots left by an interrupted opening must not pass for this video's.
    for (int i = 1; QFile::remove(ScreenshotPath(TempPath, i)); ++i) {
    }
    // What a Motion Photo marks as its photo; its movie is not needed here.
    std::optional<KeyPhotoFacts> motion;
    if (MayBeMotionPhoto(file)) {
        motion = ReadMotionPhoto(file);
        ConvertTaskList.clear();
        if (m_quitAfterJob || m_job->stopAsked())
            return;
    }
    const QString line = ScreenshotCommand(AppPath, lblOpenVideo->text(), TempPath);
    WriteLog(line);
    ConvertTaskList.append(line);
    ConvertProc({{ScreenshotPattern(TempPath)}});
    if (m_quitAfterJob)
        return;
    ilVideo.clear();
    // The converter leaves the pictures only when all were made, or, when
    // cancelled, those made until then.
    LoadThumbnails();
    // A Motion Photo's key photo is the picked second, the nearest to it;
    // any other video's the first, which a pair is made of until another
    // is picked, shown so.
    if (ScreenshotCount > 0)
        lvVideo->setCurrentRow(motion ? qBound(0, qRound(motion->keyPhoto), ScreenshotCount - 1) : 0);
    if (m_job->stopAsked()) {
        ShowMsg(tr("Opening \"%1\" was cancelled.").arg(lblOpenVideo->text()) +
                (ScreenshotCount > 0 ? tr(" The pictures taken until then are shown.") : QString()));
    } else if (ScreenshotCount == 0) {
        const QString reason = m_job->reason(0);
        ShowMsg(tr("No pictures could be taken from \"%1\". Is it a video, and can it be read?")
                        .arg(lblOpenVideo->text()) +
                    (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason),
                m_job->lastWords(0, 30));
    }
}

void TFormMain::LoadThumbnails() {
    // While the thumbnails come in, the window takes input again; a second
    // opening or a job must wait until the list is complete.
    const QList<QPushButton*> busy = {btnOpenVideo, btnPreview, btnVideoToLp};
    for (QPushButton* b : busy)
        b->setEnabled(false);
    const auto enable = qScopeGuard([&] {
        for (QPushButton* b : busy)
            b->setEnabled(true);
    });
    for (int i = 1; i <= MaxScreenshots; ++i) {
        const QString path = ScreenshotPath(TempPath, i);
        if (!QFileInfo::exists(path))
            break;
        ScreenshotCount = i;
        // Decoding straight to the thumbnail size keeps a long 1080p video
        // fast; on a screen of more pixels to the point, to as many more.
        const qreal ratio = lvVideo->devicePixelRatioF();
        const int side = qRound(ThumbnailSize * ratio);
        // In the picture's own proportions, in the middle of its square.
        QSize fitted = QImageReader(path).size();
        fitted = fitted.isValid() ? fitted.scaled(side, side, Qt::KeepAspectRatio) : QSize(side, side);
        const QImage picture = ReadPicture(path, fitted.expandedTo({1, 1}));
        QImage sharp(side, side, QImage::Format_ARGB32_Premultiplied);
        sharp.fill(Qt::transparent);
        {
            QPainter painter(&sharp);
            painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
        }
        const QImage thumbnail =
            side == ThumbnailSize
                ? sharp
                : sharp.scaled(ThumbnailSize, ThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ilVideo.append(thumbnail);
        QPixmap pixmap = QPixmap::fromImage(sharp);
        pixmap.setDevicePixelRatio(ratio);
        auto* item = new QListWidgetItem(QIcon(pixmap), QString(), lvVideo);
        item->setData(Qt::UserRole, i - 1);
        // Read out, and shown on pointing at it, as the second it shows.
        item->setData(Qt::AccessibleTextRole, tr("Second %1").arg(i - 1));
        item->setToolTip(tr("Second %1").arg(i - 1));
        QCoreApplication::processEvents();
    }
    for (int i = 1; i <= ScreenshotCount; ++i)
        QFile::remove(ScreenshotPath(TempPath, i));
}

void TFormMain::lvVideoSelectItem(QListWidgetItem* Item, bool Selected) {
    if (Selected) {
        SelectedFrameIndex = lvVideo->row(Item);
        setWindowTitle(QString::number(SelectedFrameIndex));
    } else {
        SelectedFrameIndex = -1;
    }
}

void TFormMain::lvVideoDblClick() {
    if (SelectedFrameIndex != -1)
        btnPreviewClick();
}

void TFormMain::PreviewPair(void (TFormMain::*job)(int)) {
    InitOutput();
    m_pairMade = false;
    (this->*job)(0);
    // Shown only when the job made both files of the preview pair.
    if (m_pairMade)
        Dialogs().showModal(*frmPrview);
}

void TFormMain::btnPreviewClick() {
    PreviewPair(&TFormMain::VideoToLp);
}

void TFormMain::btnVideoToLpClick() {
    InitOutput();
    VideoToLp(1);
    CheckOpenOutput();
}

namespace {
bool VideoOpened(const QLabel* label) {
    return label->text() != NoVideoCaption();
}
} // namespace

std::optional<LivePhotoTarget> TFormMain::StartLivePhotoJob(int mode) {
    ConvertTaskList.clear();
    LivePhotoTarget target = LivePhotoTargetFor(mode, TempPath, OutputPath);
    if (mode == 0) {
        frmPrview->MediaFile = target.clipPath();
        frmPrview->ImageFile = target.photoPath();
        return target;
    }
    if (chkMotionPhoto->isChecked())
        target = WithMotionPhoto(target);
    QStringList existing;
    for (const QString& file : {target.clipPath(), target.photoPath(), target.motionPath()}) {
        if (!file.isEmpty() && QFileInfo::exists(file))
            existing << file;
    }
    switch (AskAboutExisting(existing)) {
    case Existing::Cancel:
        return std::nullopt;
    case Existing::KeepBoth:
        return KeptBeside(target);
    case Existing::Replace:
        break;
    }
    return target;
}

void TFormMain::RunLivePhotoJob(const LivePhotoTarget& target, const QStringList& lines) {
    ForceFolder(target.folder);
    // The pair is made whole or not at all: an earlier pair of these names
    // waits aside meanwhile, and is back when the new one is not whole. The
    // still is taken only when its clip was made.
    EarlierPair earlier(target.clipPath(), target.photoPath(), target.motionPath());
    QStringList all = lines;
    QStringList results = {target.clipPath(), target.photoPath()};
    // The Motion Photo is made of the pair, once the pair is whole; the pair
    // stands also when the Motion Photo cannot be made, and an earlier
    // Motion Photo goes with the earlier pair it was made of.
    if (!target.motionName.isEmpty()) {
        all << MotionPhotoCommand(AppPath, target);
        results << target.motionPath();
    }
    RunJob(all, results, true);
    m_pairMade = m_job->made().contains(target.clipPath()) && m_job->made().contains(target.photoPath());
    if (m_pairMade)
        earlier.keepNew();
    else
        earlier.restore();
}

void TFormMain::VideoToLp(int mode) {
    if (!VideoOpened(lblOpenVideo)) {
        ShowMsg(tr("Open a video first."));
        return;
    }
    CheckOutputSize();
    const QString lengthText = edtTimeLength->text();
    // The job's list is cleared, and the length read, before anything is
    // asked: a length that is no number is said before the question about
    // an earlier pair, which it would make pointless.
    ConvertTaskList.clear();
    StrToFloat(lengthText);
    const std::optional<LivePhotoTarget> target = StartLivePhotoJob(mode);
    if (!target)
        return;
    ScreenshotRate = 1.0f;
    const QStringList lines =
        EasyLivePhotoCommands(AppPath, lblOpenVideo->text(), lengthText, SelectedFrameIndex, ScreenshotRate,
                              OutputSizeOption, *target);
    RunLivePhotoJob(*target, lines);
}

// ---- Advanced page

void TFormMain::btnOpenVideo2Click() {
    dlgOpenSourceFile.AllowMultiSelect = false;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    OpenAdvancedVideo(dlgOpenSourceFile.Files.first());
}

void TFormMain::OpenAdvancedVideo(const QString& file) {
    CheckNameIsText(file);
    // A Motion Photo plays its movie, from the key photo's moment on; the
    // converter reads the photo itself, where the movie lies.
    QString playable = file;
    std::optional<KeyPhotoFacts> motion;
    if (MayBeMotionPhoto(file)) {
        static int copies = 0;
        const QString copy = TempPath + PathDelim + QStringLiteral("motion-photo-%1.mp4").arg(++copies);
        motion = ReadMotionPhoto(file, copy);
        if (m_quitAfterJob || m_job->stopAsked())
            return;
        if (motion)
            playable = copy;
    } else if (MayBeLivePhotoMovie(file)) {
        // A Live Photo's movie, the same: the photo time is its key photo.
        motion = ReadLivePhotoKeyPhoto(file);
        if (m_quitAfterJob || m_job->stopAsked())
            return;
    }
    lblOpenVideo2->setText(file);
    lblOpenVideo2->adjustSize();
    WindowsMediaPlayer2->setURL(playable);
    // The copy the player played before goes.
    if (!m_playerCopy.isEmpty() && m_playerCopy != playable)
        QFile::remove(m_playerCopy);
    m_playerCopy = playable == file ? QString() : playable;
    m_openedMotionPhoto.reset();
    if (motion) {
        edtStartTime->setText(QStringLiteral("0"));
        edtEndTime->setText(FloatToStr(motion->length));
        edtPhoto->setText(FloatToStr(motion->keyPhoto));
        const QString suffix = QFileInfo(file).suffix().toLower();
        // (Its photo is a JPEG or a HEIC; an AVIF one's is not read.)
        if (playable != file &&
            (suffix == u"jpg" || suffix == u"jpeg" || suffix == u"heic" || suffix == u"heif"))
            m_openedMotionPhoto =
                OpenedMotionPhoto{file, edtStartTime->text(), edtEndTime->text(), edtPhoto->text()};
    }
}

std::optional<KeyPhotoFacts> TFormMain::ReadMotionPhoto(const QString& file, const QString& movie) {
    if (!movie.isEmpty()) {
        ForceFolder(TempPath);
        QFile::remove(movie);
    }
    ConvertTaskList = {MotionPhotoMovieCommand(AppPath, file, movie)};
    WriteLog(ConvertTaskList.first());
    ConvertProc({movie.isEmpty() ? QStringList() : QStringList{movie}, !movie.isEmpty()});
    const QString said = m_job->lastWords(0, 12);
    const std::optional<KeyPhotoFacts> facts = KeyPhotoFactsFrom(said);
    if (facts && (movie.isEmpty() || QFileInfo::exists(movie)))
        return facts;
    if (m_job->stopAsked() || SaysNotAMotionPhoto(said))
        return std::nullopt;
    const QString reason = m_job->reason(0);
    throw EInOutError(
        tr("\"%1\" cannot be opened: it is a Motion Photo whose movie cannot be read.").arg(file) +
        (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
}

std::optional<KeyPhotoFacts> TFormMain::ReadLivePhotoKeyPhoto(const QString& movie) {
    ConvertTaskList = {LivePhotoKeyPhotoCommand(AppPath, movie)};
    WriteLog(ConvertTaskList.first());
    ConvertProc();
    // A movie that is no Live Photo's says so, and opens as any other.
    return KeyPhotoFactsFrom(m_job->lastWords(0, 12));
}

// ---- Dropped files

namespace {
// The files (not folders) among dropped data, as the open dialog would give them.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            files << url.toLocalFile();
    }
    return files;
}
} // namespace

bool TFormMain::CanTakeDrop(const QMimeData* data) const {
    const QStringList paths = DroppedFiles(data);
    // The media list takes many files and folders; a Live Photo page opens
    // one file.
    if (pgc1->currentWidget() == ts1)
        return !paths.isEmpty();
    return paths.size() == 1 && QFileInfo(paths.first()).isFile();
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled() && CanTakeDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TFormMain::dragMoveEvent(QDragMoveEvent* event) {
    if (isEnabled() && CanTakeDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
    if (!isEnabled() || !CanTakeDrop(event->mimeData()))
        return;
    event->acceptProposedAction();
    const QStringList files = DroppedFiles(event->mimeData());
    if (pgc1->currentWidget() == ts1)
        AddMediaFiles(files);
    else if (pgc1->currentWidget() == ts3)
        OpenEasyVideo(files.first());
    else
        OpenAdvancedVideo(files.first());
}

void TFormMain::WindowsMediaPlayer2PositionChange(double oldPosition, double newPosition) {
    Q_UNUSED(oldPosition);
    Q_UNUSED(newPosition);
    WindowsMediaPlayer2->play();
    WindowsMediaPlayer2->pause();
}

void TFormMain::btnStartTimeClick() {
    edtStartTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition()));
}

void TFormMain::btnEndTimeClick() {
    edtEndTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition()));
}

void TFormMain::btnPhotoClick() {
    edtPhoto->setText(FloatToStr(WindowsMediaPlayer2->currentPosition()));
}

void TFormMain::btnSetTimeClick() {
    edtPhoto->setText(FloatToStr(WindowsMediaPlayer2->currentPosition()));
    edtStartTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition() - 1.5));
    edtEndTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition() + 1.5));
}

void TFormMain::btnPreview2Click() {
    PreviewPair(&TFormMain::VideoToLp2);
}

void TFormMain::btnVideoToLp2Click() {
    InitOutput();
    VideoToLp2(1);
    CheckOpenOutput();
}

void TFormMain::VideoToLp2(int mode) {
    if (edtPhoto->text().isEmpty()) {
        ShowMsg(tr("Photo Time error."));
        return;
    }
    if (edtStartTime->text().isEmpty()) {
        ShowMsg(tr("Start Time error."));
        return;
    }
    if (edtEndTime->text().isEmpty()) {
        ShowMsg(tr("End Time error."));
        return;
    }
    if (!VideoOpened(lblOpenVideo2)) {
        ShowMsg(tr("Open a video first."));
        return;
    }
    // The key photo is a moment of its clip: a photo time outside it would
    // give a pair whose still the movie does not hold. (A clip that ends
    // before it starts, the converter refuses with its own reason.)
    const double end = StrToFloat(edtEndTime->text());
    const double start = StrToFloat(edtStartTime->text());
    double photo = start;
    try {
        photo = StrToFloat(edtPhoto->text());
    } catch (const EConvertError&) {
        // A text the converter reads its own way.
    }
    if (start < end && (photo < start || photo > end)) {
        ShowMsg(tr("The photo time, %1 s, lies outside the clip, which runs from %2 to %3 s. "
                   "Choose a photo time within the clip.")
                    .arg(edtPhoto->text(), edtStartTime->text(), edtEndTime->text()));
        return;
    }
    const std::optional<LivePhotoTarget> target = StartLivePhotoJob(mode);
    if (!target)
        return;
    // A JPEG or HEIC Motion Photo whose whole movie and key photo are asked
    // for is made a pair of its own photo, at its full size; a moment or a part the
    // user chose is a frame of its movie, as of any video.
    const std::optional<OpenedMotionPhoto>& opened = m_openedMotionPhoto;
    const bool ownPhoto = opened && opened->file == lblOpenVideo2->text() &&
                          opened->start == edtStartTime->text() && opened->end == edtEndTime->text() &&
                          opened->photo == edtPhoto->text();
    const QStringList lines =
        ownPhoto ? QStringList{LivePhotoPairCommand(AppPath, opened->file, *target),
                               CheckLivePhotoCommand(AppPath, *target)}
                 : AdvancedLivePhotoCommands(AppPath, lblOpenVideo2->text(), edtStartTime->text(),
                                             edtEndTime->text(), edtPhoto->text(), *target);
    RunLivePhotoJob(*target, lines);
}

// ---- Help menu

void TFormMain::Website1Click() {
    ShellOpen(SoftwareWebsite);
}

void TFormMain::EMail1Click() {
    ShellOpen(QStringLiteral("mailto:") + SoftwareEmail);
}

void TFormMain::About1Click() {
    Dialogs().showModal(*FormAbout);
}
