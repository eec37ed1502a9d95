// The main window: the media list, the easy and advanced Live Photo pages,
// the output settings, and the jobs that drive the converter.
#pragma once

#include <functional>
#include <optional>

#include "core/Commands.h"
#include "core/Platform/Dialogs.h"
#include "core/SessionFolder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>

class ConverterJob;
class QCheckBox;
class QMimeData;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TImage;
class TMediaPlayer;

// What a job knows of its converter lines beyond their text: the file each
// writes (named on the progress panel, and checked for a new file when
// `check`), and whether each line builds on what the one before made.
struct TaskOutputs {
    QStringList files;
    bool check = false;
    bool buildOnEachOther = false;
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Window events.
    void FormCreate();
    void FormShow();
    void InitOutputDirectory();

    // Output settings.
    void Button3Click();
    void Button5Click();
    void CheckOpenOutput();
    void Exit1Click();

    // The runner: each line of ConvertTaskList behind the progress panel, and
    // one line without it.
    void ConvertProc(const TaskOutputs& outputs = {});
    void RunAndWait(const QString& line);
    // Stops the running converter and drops the tasks after it.
    void btnCancelClick();

    // Media list page.
    void btnAddFileClick();
    // Adds rows as "Add Media File" does, for picked or dropped files.
    void AddMediaFiles(const QStringList& given);
    // Files handed to the program (its command line, "Open with"): one video
    // opens on the easy page while the media list is empty, as "Open with"
    // is expected to; more become rows.
    void OpenFiles(const QStringList& files);
    // Files another start of the program handed over: the window comes to
    // the front and opens them once no job runs and no dialog is open.
    void OpenHandedFiles(const QStringList& files);
    void btnRemoveFileClick();
    void btnClearFileClick();
    void btnConvertGIFClick();
    void btnConvertVideoToOneClick();
    void lvMainSelectItem(QTreeWidgetItem* Item, bool Selected);

    // Batch jobs.
    void InitOutput();
    // Throws EConvertError when the custom size, which the job is to use,
    // is not one in whole pixels.
    void CheckOutputSize() const;
    void AlltoGif();
    void AllMovToOne();

    // Easy page.
    void btnOpenVideoClick();
    // Opens a video into thumbnails as "Open Video" does, for a picked or dropped file.
    void OpenEasyVideo(const QString& file);
    void lvVideoSelectItem(QListWidgetItem* Item, bool Selected);
    void lvVideoDblClick();
    void btnPreviewClick();
    void btnVideoToLpClick();
    void VideoToLp(int mode);
    // Loads screenshot files 1, 2, ... as thumbnails until one is missing, then deletes them.
    void LoadThumbnails();

    // Advanced page.
    void btnOpenVideo2Click();
    void OpenAdvancedVideo(const QString& file);
    void WindowsMediaPlayer2PositionChange(double oldPosition, double newPosition);
    void btnStartTimeClick();
    void btnEndTimeClick();
    void btnPhotoClick();
    void btnSetTimeClick();
    void btnPreview2Click();
    void btnVideoToLp2Click();
    void VideoToLp2(int mode);

    // Help menu.
    void Website1Click();
    void EMail1Click();
    void About1Click();

    QStringList ConvertTaskList;
    int ConvertTaskIndex = 0;
    TOpenDialog dlgOpenSourceFile;
    // The easy page's thumbnails, 100 x 100, in screenshot order.
    QList<QImage> ilVideo;

    QTabWidget* pgc1;
    QWidget* ts1;
    QWidget* ts3;
    QWidget* ts4;

    QGroupBox* GroupBox2;
    QCheckBox* chkCustem;
    QCheckBox* chkKeepProportions;
    QLabel* lbl1;
    QLineEdit* edtWidth;
    QLabel* lbl2;
    QLineEdit* edtHeight;
    QLabel* lblOutputFolder;
    QLineEdit* edtOutPutFolder;
    QPushButton* Button3;
    QPushButton* Button5;
    QCheckBox* chkShowOutputDirectory;
    QCheckBox* chkMotionPhoto;

    QFrame* PanelProgress;
    QLabel* lbl3;
    QProgressBar* pb1;
    // Beside the bar: the task and its file, its share done and the time
    // left, and the Cancel button.
    QLabel* lblTask;
    QLabel* lblPercent;
    QPushButton* btnCancel;
    QPlainTextEdit* Memo1;

    QTreeWidget* lvMain;
    QGroupBox* grp1;
    TImage* imgShow;
    TImage* imgTemp;
    QPushButton* btnAddFile;
    QPushButton* btnRemoveFile;
    QPushButton* btnClearFile;
    QPushButton* btnConvertGIF;
    QPushButton* btnConvertVideoToOne;

    QPushButton* btnOpenVideo;
    QLabel* lblOpenVideo;
    QListWidget* lvVideo;
    QLabel* lbl4;
    QLineEdit* edtTimeLength;
    QPushButton* btnPreview;
    QPushButton* btnVideoToLp;

    QPushButton* btnOpenVideo2;
    QLabel* lblOpenVideo2;
    QFrame* pnl2;
    TMediaPlayer* WindowsMediaPlayer2;
    QPushButton* btnSetTime;
    QLineEdit* edtStartTime;
    QPushButton* btnStartTime;
    QLineEdit* edtEndTime;
    QPushButton* btnEndTime;
    QLineEdit* edtPhoto;
    QPushButton* btnPhoto;
    QPushButton* btnPreview2;
    QPushButton* btnVideoToLp2;

protected:
    void showEvent(QShowEvent* event) override;
    // Closing while a job runs asks first; stopping then ends the job, and
    // the window closes once its converter has gone.
    void closeEvent(QCloseEvent* event) override;
    // Files dropped on the window: rows on the media list, a video opened on
    // a Live Photo page.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool CanTakeDrop(const QMimeData* data) const;
    void buildMediaListPage();
    void buildEasyPage();
    void buildAdvancedPage();
    void buildSettings(QWidget* client);
    void buildMenu();
    // Runs the lines and tells the user of each result that was not made;
    // whether all were made. Line k makes results[k]; with stopAtFailure, a
    // line whose result was not made ends the job, so that the lines after
    // it (which build on it) do not run.
    bool RunJob(const QStringList& lines, const QStringList& results, bool stopAtFailure = false);
    // The Live Photo jobs' shared steps: an empty task list, the pair's names
    // (recorded in the preview window in mode 0; in mode 1 beside an earlier
    // pair the user keeps), and running the two lines. No names when the
    // user would rather not replace an earlier pair nor keep it.
    std::optional<LivePhotoTarget> StartLivePhotoJob(int mode);
    // A preview button: the job in mode 0, then the preview window.
    void PreviewPair(void (TFormMain::*job)(int));
    void RunLivePhotoJob(const LivePhotoTarget& target, const QStringList& lines);
    // What the converter finds in a Motion Photo, its movie written to movie
    // when one is named. Nothing for a file that is no Motion Photo, or when
    // the user stopped it; throws EInOutError, with the converter's reason,
    // for one whose movie cannot be read.
    std::optional<KeyPhotoFacts> ReadMotionPhoto(const QString& file, const QString& movie = {});
    // A Live Photo movie's key photo; nothing for another movie.
    std::optional<KeyPhotoFacts> ReadLivePhotoKeyPhoto(const QString& movie);
    // The advanced page's player plays a Motion Photo's movie from a copy.
    QString m_playerCopy;
    // The JPEG Motion Photo the advanced page opened, and the boxes as it
    // set them: a pair asked of them is made of the photo itself.
    struct OpenedMotionPhoto {
        QString file;
        QString start, end, photo;
    };
    std::optional<OpenedMotionPhoto> m_openedMotionPhoto;
    // Tells the end of a job through the desktop's notifications when no
    // window of the program is in front, where a message box goes unseen.
    void NotifyIfAway(const QString& summary, const QString& body);
    // The progress panel while a task runs.
    void ShowTask(int index, int count, const QString& output);
    void ShowProgress(double percent, double secondsLeft);
    void HideTask(int index);
    bool m_shown = false;
    // The running job's task (from 0), how many it has, and since when it runs.
    int m_taskIndex = 0;
    int m_taskCount = 0;
    QElapsedTimer m_jobClock;
    // What a job does with the files of its names that are in the output
    // folder already, as the user answers (and may answer for the run).
    enum class Existing { Replace, KeepBoth, Cancel };
    Existing AskAboutExisting(const QStringList& existing);
    int m_existingAnswer = -1; // the answer kept for the run, or -1
    // Runs the converter for every job of the window.
    std::unique_ptr<SessionFolder> m_session;
    ConverterJob* m_job = nullptr;
    // The files the last job made, for the file manager to show.
    QStringList m_lastMade;
    // RunAndWait's converter runs without the progress panel.
    bool m_withoutPanel = false;
    // Whether a window of the program was in front as the job's last task ended.
    bool m_inFrontAtEnd = true;
    bool ProgramInFront() const;
    // Whether the last Live Photo job made both its files.
    bool m_pairMade = false;
    // The user asked to stop the running job and quit.
    bool m_quitAfterJob = false;
    // Files are being added to the media list, one converter run each.
    bool m_addingFiles = false;
};

extern TFormMain* FormMain;
