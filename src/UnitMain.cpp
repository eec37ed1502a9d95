/*
 * Builds the main window and turns its fields and lists into converter command lines. A button
 * handler first calls InitOutput() to check and store the output size, then a job method collects
 * the commands and the paths they should produce. RunJob() queues the commands in ConvertTaskList,
 * ConvertProc() runs them one after another with the window disabled, and the result paths are
 * then checked for new files. TempPath and OutputPath are shared by the jobs: the first is set in
 * FormCreate(), the second on the first show, so both must have run before a button is used.
 */
#include "UnitMain.h"

#include "Basic/Errors.h"
#include "Commands.h"
#include "Controls/Anchors.h"
#include "Controls/TImage.h"
#include "Controls/TMediaPlayer.h"
#include "Platform/Dialogs.h"
#include "Platform/Guard.h"
#include "Runner.h"
#include "UnitAbout.h"
#include "UnitBasic.h"
#include "UnitBasicLib.h"
#include "UnitLog.h"
#include "UnitPrview.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

// Set and cleared by ProgramWindows, so it is null before the window exists and again once it is
// being torn down.
TFormMain* FormMain = nullptr;

namespace {

const QString OpenFilter =
    QStringLiteral("Live Photo|*.mov|All supported "
                   "formats|*.3gp;*.mp4;*.m4v;*.mpeg;*.mpg;*.avi;*.asf;*.mov;*.wmv;*.vob;*.swf;*.flv;"
                   "*.mkv;*I.avi|All Files(*.*)|*.*");
// Also the mark for "nothing opened yet": VideoOpened() compares the labels with this text, so
// both labels must start with it.
const QString NoVideoCaption = QStringLiteral("Video");
// The client area and the tab pages get these sizes before their children are placed, and the same
// sizes go to Place() with the children's rectangles. A changed rectangle must fit them.
constexpr QSize ClientDesign(916, 477);
constexpr QSize PageDesign(908, 274);
constexpr int ThumbnailSize = 100;
constexpr int ThumbnailSpacing = 25;
// A safety bound on screenshot numbers, far above any real video.
constexpr int MaxScreenshots = 10'000'000;

// The new widget belongs to its Qt parent, which deletes it; callers keep a plain pointer and must
// not delete it themselves.
template <typename W>
W* Make(QWidget* parent, const QRect& rect, int anchors = akLeft | akTop, QSize design = {}) {
    auto* w = new W(parent);
    Place(w, rect, anchors, design);
    return w;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& rect,
                        int anchors = akLeft | akTop, QSize design = {}, bool bold = false) {
    auto* b = Make<QPushButton>(parent, rect, anchors, design);
    b->setText(caption);
    if (bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

// Placed by its top left corner and sized to its text. A caller that changes the text later has to
// call adjustSize() again, as the open handlers do.
QLabel* MakeLabel(QWidget* parent, const QString& caption, QPoint at, bool bold = false) {
    auto* l = new QLabel(caption, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->move(at);
    l->adjustSize();
    return l;
}

// The pattern also accepts an empty field and 0, so this limits typing but does not replace the
// check in InitOutput().
QLineEdit* MakeDigitsEdit(QWidget* parent, const QString& text, const QRect& rect,
                          int anchors = akLeft | akTop, QSize design = {}) {
    auto* e = Make<QLineEdit>(parent, rect, anchors, design);
    e->setText(text);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    return e;
}

} // namespace

// Replaces Files with the new choice; an empty list means the user cancelled. FilterIndex is
// passed by reference, so the filter picked now is offered first the next time.
bool TOpenDialog::Execute(QWidget* owner) {
    Files = Dialogs().openFiles(owner, Filter, FilterIndex, AllowMultiSelect);
    return !Files.isEmpty();
}

// Builds the widgets first and calls FormCreate() last, because that already uses the media player
// made by buildAdvancedPage(). Steps that need the product's name or the output folder wait for
// FormShow().
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("FormMain"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    auto* client = new QWidget(this);
    client->resize(ClientDesign);
    setCentralWidget(client);

    pgc1 = Make<QTabWidget>(client, {0, 0, 916, 302}, akLeft | akTop | akRight | akBottom, ClientDesign);
    ts1 = new QWidget;
    ts3 = new QWidget;
    ts4 = new QWidget;
    // The pages need their design size before the build methods below place anything on them.
    for (QWidget* page : {ts1, ts3, ts4})
        page->resize(PageDesign);
    pgc1->addTab(ts1, QStringLiteral("Video to Gif / All Video to One File"));
    pgc1->addTab(ts3, QStringLiteral("Video To Live Photo{Easy]"));
    pgc1->addTab(ts4, QStringLiteral("Video To Live Photo"));
    pgc1->setCurrentWidget(ts1);

    buildMediaListPage();
    buildEasyPage();
    buildAdvancedPage();
    buildSettings(client);

    PanelProgress = Make<QFrame>(client, {303, 195, 430, 71});
    PanelProgress->setFrameShape(QFrame::Panel);
    PanelProgress->setFrameShadow(QFrame::Raised);
    PanelProgress->setAutoFillBackground(true);
    lbl3 = MakeLabel(PanelProgress, QStringLiteral("Converting...."), {193, 21});
    pb1 = Make<QProgressBar>(PanelProgress, {16, 40, 393, 17});
    pb1->setMinimum(0);
    pb1->setTextVisible(false);
    // Shown by ConvertProc() while a command runs and hidden again after it.
    PanelProgress->hide();

    Memo1 = Make<QPlainTextEdit>(client, {568, 291, 185, 89});
    Memo1->hide();

    dlgOpenSourceFile.Filter = OpenFilter;
    // Counted from 1, so the dialog starts on the second entry of OpenFilter, the one with all the
    // supported formats.
    dlgOpenSourceFile.FilterIndex = 2;

    buildMenu();
    // The menu must be filled before this line: its height is added so that the client area keeps
    // its full design height.
    resize(ClientDesign.width(), ClientDesign.height() + menuBar()->sizeHint().height());
    FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::buildMediaListPage() {
    // Column 0 holds the number of the row's preview frame, column 1 the file's path, and columns
    // 2 and 3 the width and height of that frame. The later jobs read their input back from these
    // texts, so a change of column order must reach them too.
    lvMain = Make<QTreeWidget>(ts1, {8, 3, 541, 231}, akLeft | akTop | akRight | akBottom, PageDesign);
    lvMain->setColumnCount(4);
    lvMain->setHeaderLabels(
        {QString(), QStringLiteral("File"), QStringLiteral("Width"), QStringLiteral("Height")});
    lvMain->header()->setStretchLastSection(false);
    // Without a minimum of 0 the header would not let column 0 shrink to nothing, and the frame
    // numbers would show.
    lvMain->header()->setMinimumSectionSize(0);
    lvMain->setColumnWidth(0, 0);
    lvMain->setColumnWidth(1, 400);
    lvMain->setColumnWidth(2, 50);
    lvMain->setColumnWidth(3, 50);
    lvMain->setRootIsDecorated(false);
    lvMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this](const QItemSelection& selected, const QItemSelection&) {
                // A selected row brings one index for each of its columns; taking column 0 alone
                // loads the preview once a row instead of four times.
                for (const QModelIndex& index : selected.indexes()) {
                    if (index.column() == 0)
                        lvMainSelectItem(lvMain->topLevelItem(index.row()), true);
                }
                if (lvMain->topLevelItemCount() == 0)
                    imgShow->Clear();
            }));

    grp1 = Make<QGroupBox>(ts1, {549, 3, 355, 231}, akTop | akRight | akBottom, PageDesign);
    grp1->setTitle(QStringLiteral("Preview"));
    imgShow = new TImage(grp1, true);
    Place(imgShow, {2, 16, 351, 213}, akLeft | akTop | akRight | akBottom, grp1->size());
    // Stays hidden. btnAddFileClick() loads each new frame into it to learn the frame's width and
    // height.
    imgTemp = Make<TImage>(ts1, {759, 169, 105, 105});
    imgTemp->hide();

    const int bottomLeft = akLeft | akBottom;
    btnAddFile =
        MakeButton(ts1, QStringLiteral("Add Media File"), {21, 249, 105, 25}, bottomLeft, PageDesign);
    btnAddFile->setToolTip(QStringLiteral("Add a file to the list.(Ctrl+O)"));
    btnRemoveFile = MakeButton(ts1, QStringLiteral("Clear"), {135, 249, 76, 25}, bottomLeft, PageDesign);
    btnRemoveFile->setToolTip(QStringLiteral("Remove a file form the list.(Ctrl+R)"));
    btnClearFile = MakeButton(ts1, QStringLiteral("Clear All"), {223, 249, 76, 25}, bottomLeft, PageDesign);
    btnClearFile->setToolTip(QStringLiteral("Clear all the items in the list.(Ctrl+L)"));
    btnConvertGIF = MakeButton(ts1, QStringLiteral("Convert Live Photo to GIF"), {393, 246, 174, 25},
                               bottomLeft, PageDesign, true);
    btnConvertGIF->setToolTip(QStringLiteral("Press the button to start converting.(Ctrl+C)"));
    btnConvertVideoToOne = MakeButton(ts1, QStringLiteral("Convert Live Photo To One"), {586, 246, 178, 25},
                                      bottomLeft, PageDesign, true);

    connect(btnAddFile, &QPushButton::clicked, this, Guarded([this] { btnAddFileClick(); }));
    connect(btnRemoveFile, &QPushButton::clicked, this, Guarded([this] { btnRemoveFileClick(); }));
    connect(btnClearFile, &QPushButton::clicked, this, Guarded([this] { btnClearFileClick(); }));
    connect(btnConvertGIF, &QPushButton::clicked, this, Guarded([this] { btnConvertGIFClick(); }));
    connect(btnConvertVideoToOne, &QPushButton::clicked, this,
            Guarded([this] { btnConvertVideoToOneClick(); }));
}

void TFormMain::buildEasyPage() {
    btnOpenVideo = MakeButton(ts3, QStringLiteral("Open Video"), {10, 10, 129, 29});
    lblOpenVideo = MakeLabel(ts3, NoVideoCaption, {177, 18});
    lvVideo = Make<QListWidget>(ts3, {3, 44, 894, 196}, akLeft | akTop | akRight | akBottom, PageDesign);
    lvVideo->setViewMode(QListView::IconMode);
    lvVideo->setIconSize({ThumbnailSize, ThumbnailSize});
    // The cell is the picture plus its spacing, 100 + 25 = 125 pixels each way.
    lvVideo->setGridSize({ThumbnailSize + ThumbnailSpacing, ThumbnailSize + ThumbnailSpacing});
    lvVideo->setResizeMode(QListView::Adjust);
    lvVideo->setMovement(QListView::Static);
    lvVideo->setSelectionMode(QAbstractItemView::SingleSelection);
    lvVideo->setUniformItemSizes(true);
    lbl4 = MakeLabel(ts3, QStringLiteral("Time:"), {448, 258});
    edtTimeLength =
        MakeDigitsEdit(ts3, QStringLiteral("3"), {492, 248, 51, 21}, akLeft | akBottom, PageDesign);
    btnPreview =
        MakeButton(ts3, QStringLiteral("Preview"), {549, 246, 75, 25}, akRight | akBottom, PageDesign);
    btnVideoToLp = MakeButton(ts3, QStringLiteral("Video to Live Photo"), {656, 246, 185, 25},
                              akRight | akBottom, PageDesign, true);

    connect(btnOpenVideo, &QPushButton::clicked, this, Guarded([this] { btnOpenVideoClick(); }));
    connect(btnPreview, &QPushButton::clicked, this, Guarded([this] { btnPreviewClick(); }));
    connect(btnVideoToLp, &QPushButton::clicked, this, Guarded([this] { btnVideoToLpClick(); }));
    connect(lvVideo, &QListWidget::itemDoubleClicked, this, Guarded([this] { lvVideoDblClick(); }));
    connect(lvVideo->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Deselected rows go first. lvVideoSelectItem() sets the index to -1 for them, so
                // in the other order a move from one picture to the next would end with no frame
                // selected.
                for (const QModelIndex& index : deselected.indexes())
                    lvVideoSelectItem(lvVideo->item(index.row()), false);
                for (const QModelIndex& index : selected.indexes())
                    lvVideoSelectItem(lvVideo->item(index.row()), true);
            }));
}

void TFormMain::buildAdvancedPage() {
    const int topRight = akTop | akRight;
    btnOpenVideo2 = MakeButton(ts4, QStringLiteral("Open Video"), {10, 10, 123, 28});
    lblOpenVideo2 = MakeLabel(ts4, NoVideoCaption, {171, 15});
    pnl2 = Make<QFrame>(ts4, {10, 44, 351, 213}, akLeft | akTop | akRight | akBottom, PageDesign);
    WindowsMediaPlayer2 = new TMediaPlayer(pnl2);
    Place(WindowsMediaPlayer2, {0, 0, 351, 213}, akLeft | akTop | akRight | akBottom, pnl2->size());
    btnSetTime = MakeButton(ts4, QStringLiteral("Set Time"), {463, 42, 75, 32}, akLeft | akTop, {}, true);
    edtStartTime = Make<QLineEdit>(ts4, {463, 88, 105, 21}, topRight, PageDesign);
    btnStartTime = MakeButton(ts4, QStringLiteral("Start"), {574, 86, 43, 25}, topRight, PageDesign);
    edtEndTime = Make<QLineEdit>(ts4, {659, 88, 105, 21}, topRight, PageDesign);
    btnEndTime = MakeButton(ts4, QStringLiteral("End"), {768, 88, 49, 25});
    edtPhoto = Make<QLineEdit>(ts4, {463, 123, 104, 21}, topRight, PageDesign);
    btnPhoto = MakeButton(ts4, QStringLiteral("Photo"), {573, 117, 44, 27});
    btnPreview2 = MakeButton(ts4, QStringLiteral("Preview"), {564, 246, 75, 25}, topRight, PageDesign);
    btnVideoToLp2 = MakeButton(ts4, QStringLiteral("Video To Live Photo"), {655, 246, 194, 25}, topRight,
                               PageDesign, true);

    connect(btnOpenVideo2, &QPushButton::clicked, this, Guarded([this] { btnOpenVideo2Click(); }));
    connect(btnSetTime, &QPushButton::clicked, this, Guarded([this] { btnSetTimeClick(); }));
    connect(btnStartTime, &QPushButton::clicked, this, Guarded([this] { btnStartTimeClick(); }));
    connect(btnEndTime, &QPushButton::clicked, this, Guarded([this] { btnEndTimeClick(); }));
    connect(btnPhoto, &QPushButton::clicked, this, Guarded([this] { btnPhotoClick(); }));
    connect(btnPreview2, &QPushButton::clicked, this, Guarded([this] { btnPreview2Click(); }));
    connect(btnVideoToLp2, &QPushButton::clicked, this, Guarded([this] { btnVideoToLp2Click(); }));
    // Both positions are passed on, though the handler acts on the event alone.
    connect(WindowsMediaPlayer2, &TMediaPlayer::PositionChange, this,
            Guarded([this](double o, double n) { WindowsMediaPlayer2PositionChange(o, n); }));
    connect(WindowsMediaPlayer2, &TMediaPlayer::MediaError, this, Guarded([](const QString& message) {
                ShowMsg(QStringLiteral("The video cannot be played: ") + message);
            }));
}

void TFormMain::buildSettings(QWidget* client) {
    GroupBox2 = Make<QGroupBox>(client, {8, 306, 900, 163}, akLeft | akRight | akBottom, ClientDesign);
    GroupBox2->setTitle(QStringLiteral("Setting"));
    chkCustem = Make<QCheckBox>(GroupBox2, {21, 32, 137, 17});
    chkCustem->setText(QStringLiteral("Custem output size"));
    lbl1 = MakeLabel(GroupBox2, QStringLiteral("Width"), {56, 72});
    edtWidth = MakeDigitsEdit(GroupBox2, QStringLiteral("240"), {98, 55, 60, 21});
    lbl2 = MakeLabel(GroupBox2, QStringLiteral("Height"), {177, 72});
    // Takes free text, unlike the width field; with the custom size on, InitOutput() refuses
    // whatever is not a pixel count.
    edtHeight = Make<QLineEdit>(GroupBox2, {226, 56, 65, 21});
    edtHeight->setText(QStringLiteral("320"));
    lblOutputFolder = MakeLabel(GroupBox2, QStringLiteral("Output Directory:"), {19, 107}, true);
    edtOutPutFolder = Make<QLineEdit>(GroupBox2, {127, 103, 633, 21});
    // Read-only, so the path changes through InitOutputDirectory() and Button3Click() alone, and
    // both set OutputPath along with it. Jobs write to OutputPath while the Open button reads this
    // field, so the two must stay equal.
    edtOutPutFolder->setReadOnly(true);
    QFont bold = edtOutPutFolder->font();
    bold.setBold(true);
    edtOutPutFolder->setFont(bold);
    Button3 = MakeButton(GroupBox2, QStringLiteral("Browse.."), {776, 103, 49, 25});
    Button5 = MakeButton(GroupBox2, QStringLiteral("Open"), {825, 103, 49, 25});
    chkShowOutputDirectory = Make<QCheckBox>(GroupBox2, {23, 135, 185, 17});
    chkShowOutputDirectory->setText(QStringLiteral(" Show output path when done"));
    chkShowOutputDirectory->setChecked(true);

    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
    connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
}

void TFormMain::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Add File"));
    file->addAction(QStringLiteral("Clear"));
    file->addSeparator();
    connect(file->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            Guarded([this] { Exit1Click(); }));
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    connect(help->addAction(QStringLiteral("Visit Website")), &QAction::triggered, this,
            Guarded([this] { Website1Click(); }));
    connect(help->addAction(QStringLiteral("E-Mail")), &QAction::triggered, this,
            Guarded([this] { EMail1Click(); }));
    help->addSeparator();
    connect(help->addAction(QStringLiteral("About")), &QAction::triggered, this,
            Guarded([this] { About1Click(); }));
}

// ---- Window events and output settings

void TFormMain::FormCreate() {
    WriteLog(QStringLiteral("FormCreate"));
    ConvertTaskList.clear();
    // Only the path is put together here; the folder itself is made in FormShow() and again before
    // each use, in case it has been removed meanwhile.
    TempPath = AppDataFolder() + PathDelim + QStringLiteral("temp");
    WindowsMediaPlayer2->setEnableContextMenu(false);
}

// Qt sends a show event each time the window is shown again, so m_shown limits the centring and
// FormShow() to the first one.
void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    // Set before the work below, so a show event that comes in during FormShow() does not start it
    // a second time, and a failed FormShow() is not repeated.
    m_shown = true;
    // The window first shows in the middle of its screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() -
             QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    // An exception must not pass out of a Qt event handler into the event loop, so it is reported
    // here and the window stays open.
    try {
        FormShow();
    } catch (...) {
        ShowCurrentException();
    }
}

// Needs the values from LoadStartupValues(), which RunProgram() calls before it makes the window.
void TFormMain::FormShow() {
    WriteLog(QStringLiteral("FormShow"));
    setWindowTitle(SoftwareName);
    // From here on DialogCaption() has a title to return, unless SoftwareName is empty; until then
    // message boxes carry the application's name.
    ApplicationTitle = windowTitle();
    InitOutputDirectory();
    // Frame files are numbered from 0 again in each run, so names from an earlier run come back;
    // btnAddFileClick() deletes such a file before it makes its own.
    PreviewCounter = 0;
    ForceFolder(TempPath);
}

// Sets the variable, the field and the folder on disk together, so that the three agree from the
// first show on.
void TFormMain::InitOutputDirectory() {
    OutputPath = AppDataFolder() + PathDelim + SoftwareName;
    edtOutPutFolder->setText(OutputPath);
    ForceFolder(OutputPath);
}

// Returns true only with a folder in the out parameter. Cancelling and a picker that throws both
// give false with an empty folder, so the caller needs no exception handling.
bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& folder) {
    Q_UNUSED(root);
    folder.clear();
    try {
        folder = Dialogs().pickFolder(owner, title);
    } catch (...) {
        return false;
    }
    return !folder.isEmpty();
}

// Returns the picked folder if it exists and the write test passes, otherwise the current one.
// With "/a" current, picking a read-only "/b" shows a message and returns "/a"; cancelling returns
// "/a" without a message.
QString SelectOutputFolder(const QString& current, QWidget* owner) {
    QString picked;
    QString accepted;
    if (BrowseForFolder(owner, QStringLiteral("Browse Output Path:"), QStringLiteral("/"), picked)) {
        if (QFileInfo(picked).isDir()) {
            // The write test: a probe folder of a new name of our own inside the
            // picked one, removed again at once.
            const QTemporaryDir probe(IncludeTrailingPathDelimiter(picked) +
                                      QStringLiteral(".quorvane-write-test-XXXXXX"));
            if (probe.isValid())
                accepted = picked;
            else
                ShowMsg(QStringLiteral("error:234"));
        } else {
            ShowMsg(QStringLiteral("error:2734"));
        }
    }
    const QString result = accepted.isEmpty() ? current : accepted;
    // The current folder may have been deleted since it was chosen, so it is made again even when
    // the user cancelled.
    if (!QFileInfo(result).isDir())
        QDir().mkpath(result);
    return result;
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
    if (lvMain->topLevelItemCount() >= 1 && chkShowOutputDirectory->isChecked())
        ShellOpen(edtOutPutFolder->text());
}

void TFormMain::Exit1Click() {
    close();
}

// ---- The runner

void TFormMain::ConvertProc() {
    // Runs the queued commands in order and leaves the list filled; callers clear it before they
    // queue new ones. It reports no success or failure, which is why RunJob() looks at the result
    // files.
    ConvertTaskIndex = 0;
    if (ConvertTaskList.isEmpty())
        return;
    // The bar moves as a command starts, not as it ends: with three commands it shows 1, 2 and 3
    // of 3, and is full while the last one runs.
    pb1->setMaximum(int(ConvertTaskList.size()));
    while (ConvertTaskIndex <= ConvertTaskList.size() - 1) {
        pb1->setValue(ConvertTaskIndex + 1);
        const QString line = ConvertTaskList.at(ConvertTaskIndex);
        // A disabled window takes no clicks or keys, so the user cannot start a second job or
        // change the list while a command runs.
        setEnabled(false);
        // Centres the panel for the window's present size: in a frame 916 wide, the 430 wide panel
        // goes to x = (916 - 430) / 2 = 243.
        PanelProgress->move((frameGeometry().width() - PanelProgress->width()) / 2,
                            (frameGeometry().height() - PanelProgress->height()) / 2);
        // Brings the panel in front of its sibling widgets, which would otherwise cover it where
        // they overlap.
        PanelProgress->raise();
        PanelProgress->show();
        RunAndWait(line);
        ++ConvertTaskIndex;
        PanelProgress->hide();
    }
    setEnabled(true);
}

// Runs the lines and returns true if each path in results was made. Missing ones are named in one
// message, so callers need not report them again. Results need not match lines one to one: the
// join job has one of each, the Live Photo jobs have two results whatever their number of
// commands.
bool TFormMain::RunJob(const QStringList& lines, const QStringList& results) {
    ConvertTaskList.clear();
    for (const QString& line : lines) {
        WriteLog(line);
        ConvertTaskList.append(line);
    }
    // A result counts as made when a new file stands at its path: file times
    // alone can be coarse or skewed.
    const QList<FileIdentity> before = IdentitiesOf(results);
    // The identities must be taken before this call; afterwards an old file could not be told from
    // a new one.
    ConvertProc();
    const QStringList missing = MissingResults(results, before);
    if (!missing.isEmpty())
        ShowMsg(QStringLiteral("The converter could not make:\n") + missing.join(u'\n'));
    return missing.isEmpty();
}

// ---- Media list page

void TFormMain::btnAddFileClick() {
    dlgOpenSourceFile.AllowMultiSelect = true;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    for (const QString& file : dlgOpenSourceFile.Files) {
        // Rises with each file and does not go back when rows are removed, so a frame number stays
        // unique while the window lives. The first file gets n = 0 and the frame "0.jpg".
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
        // The row goes in before its frame is loaded. If loading fails, the file stays listed
        // without number and size, and RowNumber() later refuses it for joining.
        auto* item = new QTreeWidgetItem(lvMain);
        item->setText(1, file);
        try {
            imgTemp->LoadFromFile(framePath);
        } catch (const EInOutError&) {
            // Replaces the bare file error by one that names the video. It also ends the loop, so
            // files chosen after this one are not added.
            throw EInOutError(QStringLiteral("No preview frame could be made from \"%1\". "
                                             "Is it a video, and can it be read?")
                                  .arg(file));
        }
        item->setText(0, QString::number(n));
        // The frame's size stands for the video's size when AllMovToOne() compares the rows.
        item->setText(2, QString::number(imgTemp->picture().width()));
        item->setText(3, QString::number(imgTemp->picture().height()));
    }
}

void TFormMain::btnRemoveFileClick() {
    // Goes from the last row up, because taking a row out moves the later ones down by one and a
    // forward loop would skip rows.
    for (int i = lvMain->topLevelItemCount() - 1; i >= 0; --i) {
        // takeTopLevelItem() hands the item over to the caller, so it has to be deleted here.
        if (lvMain->topLevelItem(i)->isSelected())
            delete lvMain->takeTopLevelItem(i);
    }
}

void TFormMain::btnClearFileClick() {
    lvMain->clear();
    imgShow->Clear();
}

// Shows the frame of the first selected row in list order, not of the row just clicked: with rows
// 2 and 5 selected, row 2 is shown. That is why Item is not used.
void TFormMain::lvMainSelectItem(QTreeWidgetItem* Item, bool Selected) {
    Q_UNUSED(Item);
    if (Selected) {
        for (int i = 0; i < lvMain->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lvMain->topLevelItem(i);
            if (row->isSelected()) {
                imgShow->LoadFromFile(TempPath + PathDelim + row->text(0) + QStringLiteral(".jpg"));
                break;
            }
        }
    }
    if (lvMain->topLevelItemCount() == 0)
        imgShow->Clear();
}

void TFormMain::btnConvertGIFClick() {
    // Has to come first: it stores the size option the commands use, and its exception for a bad
    // size ends the handler before anything runs.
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
    // Only sizes in whole pixels above 0 reach the converter.
    if (chkCustem->isChecked()) {
        // The fields count only with the custom size on; otherwise their text may be anything. The
        // first bad one is named in the message, the width before the height.
        for (const QString& text : {edtWidth->text(), edtHeight->text()}) {
            if (!IsPixelCount(text))
                throw EConvertError(
                    QStringLiteral(
                        "'%1' is not a valid size: the width and the height are whole numbers above 0")
                        .arg(text));
        }
    }
    // Worked out afresh for each job, so a change to the fields or the check box since the last
    // job takes effect.
    OutputSizeOption = OutputSizeOptionFor(chkCustem->isChecked(), edtWidth->text(), edtHeight->text());
}

void TFormMain::AlltoGif() {
    if (lvMain->topLevelItemCount() == 0)
        return;
    ForceFolder(OutputPath);
    QStringList sources;
    for (int i = 0; i < lvMain->topLevelItemCount(); ++i)
        sources << lvMain->topLevelItem(i)->text(1);
    // sources, gifs and lines run in parallel: entry i of each belongs to row i. The paths for all
    // the sources are asked for in one call, before any command is built.
    const QStringList gifs = GifPathsFor(OutputPath, sources);
    QStringList lines;
    for (qsizetype i = 0; i < sources.size(); ++i)
        lines << GifCommand(AppPath, sources[i], OutputSizeOption, gifs[i]);
    RunJob(lines, gifs);
}

namespace {
// Reads a size from a row, column 2 or 3. Empty text does not convert, which is how a row without
// a frame is found.
int RowNumber(const QTreeWidgetItem* row, int column) {
    bool ok = false;
    const int value = row->text(column).toInt(&ok);
    // A row without a size is a file whose preview frame could not be made.
    if (!ok)
        throw EConvertError(QStringLiteral("\"%1\" could not be read as a video, so it cannot be joined. "
                                           "Remove it from the list.")
                                .arg(row->text(1)));
    return value;
}

// Compares each row with the first and stops at the first difference: 1920, 1920, 1280 gives true
// at the third row. The list must not be empty, since row 0 is read without a check; AllMovToOne()
// returns earlier for no rows.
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
    // Both columns are read before the test, so a row without a size raises its error instead of
    // being passed over when the widths already differ.
    const bool widthsDiffer = ColumnDiffers(lvMain, 2);
    const bool heightsDiffer = ColumnDiffers(lvMain, 3);
    if (widthsDiffer || heightsDiffer) {
        ShowMsg(QStringLiteral("Don't Convert.\n\rdifferent video file sizes. (width or height)"));
        return;
    }
    for (int i = 0; i < rows; ++i) {
        const QString source = lvMain->topLevelItem(i)->text(1);
        // The list file has one line for each video, so a line break in a path would split its
        // entry in two. All rows are checked before anything is written.
        if (!CanJoinPath(source)) {
            ShowMsg(QStringLiteral("Don't Convert.\nA file name with a line break cannot be joined:\n") +
                    source);
            return;
        }
    }
    QStringList list;
    for (int i = 0; i < rows; ++i) {
        const QString line = JoinListLine(lvMain->topLevelItem(i)->text(1));
        list << line;
        WriteLog(line);
    }
    // A hidden copy of the list; the file below is written from the list itself, not from this
    // text.
    Memo1->setPlainText(list.join(u'\n'));

    ForceFolder(OutputPath);
    // JoinCommand() gets the folder but not this name, and the same holds for output.mov below.
    // Neither name can be changed here alone.
    const QString listPath = OutputPath + PathDelim + QStringLiteral("sourcefile.txt");
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an earlier list untouched.
    QSaveFile file(listPath);
    QByteArray bytes;
    for (const QString& line : list)
        bytes += line.toLocal8Bit() + "\r\n";
    // The tests run from left to right and stop at the first failure, so a short write is not
    // committed. The list must be in place before the join command is started.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(listPath, file.errorString()));

    RunJob({JoinCommand(AppPath, OutputPath, OutputSizeOption)},
           {OutputPath + PathDelim + QStringLiteral("output.mov")});
}

// ---- Easy page

void TFormMain::btnOpenVideoClick() {
    lvVideo->clear();
    ilVideo.clear();
    dlgOpenSourceFile.AllowMultiSelect = false;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    lblOpenVideo->setText(dlgOpenSourceFile.Files.first());
    lblOpenVideo->adjustSize();
    ScreenshotCount = 0;
    // This job fills the list itself and calls ConvertProc() directly: the number of pictures is
    // not known beforehand, so RunJob() would have no result paths to check. ScreenshotCount tells
    // afterwards whether it worked.
    ConvertTaskList.clear();
    ForceFolder(TempPath);
    // Screenshots left by an interrupted opening must not pass for this video's.
    for (int i = 1; QFile::remove(ScreenshotPath(TempPath, i)); ++i) {
    }
    const QString line = ScreenshotCommand(AppPath, lblOpenVideo->text(), TempPath);
    WriteLog(line);
    ConvertTaskList.append(line);
    ConvertProc();
    // ilVideo and the list widget are filled together by LoadThumbnails(), so both start empty and
    // entry i of one matches row i of the other.
    ilVideo.clear();
    LoadThumbnails();
    if (ScreenshotCount == 0)
        ShowMsg(QStringLiteral("No pictures could be taken from \"%1\". Is it a video, and can it be read?")
                    .arg(lblOpenVideo->text()));
}

void TFormMain::LoadThumbnails() {
    // While the thumbnails come in, the window takes input again; a second
    // opening or a job must wait until the list is complete.
    const QList<QPushButton*> busy = {btnOpenVideo, btnPreview, btnVideoToLp};
    // processEvents() in the loop lets clicks through, and these three buttons lead to code that
    // uses the same list or files.
    for (QPushButton* b : busy)
        b->setEnabled(false);
    // Runs on every way out, also when reading a picture throws, so the buttons cannot stay
    // disabled.
    const auto enable = qScopeGuard([&] {
        for (QPushButton* b : busy)
            b->setEnabled(true);
    });
    for (int i = 1; i <= MaxScreenshots; ++i) {
        const QString path = ScreenshotPath(TempPath, i);
        // Pictures are numbered from 1 without gaps, so the first missing number ends the list:
        // with files 1 to 12, the loop stops at 13 and the count is 12.
        if (!QFileInfo::exists(path))
            break;
        ScreenshotCount = i;
        // Decoding straight to the thumbnail size keeps a long 1080p video fast.
        const QImage thumbnail = ReadPicture(path, {ThumbnailSize, ThumbnailSize});
        ilVideo.append(thumbnail);
        // Giving the list widget as parent adds the item at its end and makes the widget its
        // owner.
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)), QString(), lvVideo);
        // Files count from 1 and rows from 0, so picture 1 carries 0, the same as its row.
        item->setData(Qt::UserRole, i - 1);
        // Lets the window repaint after each picture, so the thumbnails appear one by one.
        QCoreApplication::processEvents();
    }
    // The pictures are in memory now. If the loop above threw, this is skipped, and the next
    // opening clears the leftovers.
    for (int i = 1; i <= ScreenshotCount; ++i)
        QFile::remove(ScreenshotPath(TempPath, i));
}

// Keeps SelectedFrameIndex equal to the selected row, or -1 for none. The index counts from 0.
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

void TFormMain::btnPreviewClick() {
    InitOutput();
    // VideoToLp() can return before it runs a job; without this reset, a pair made earlier would
    // open the preview again.
    m_pairMade = false;
    VideoToLp(0);
    // Skipped when the clip or the photo is missing; RunJob() has told the user by then.
    if (m_pairMade)
        Dialogs().showModal(*frmPrview);
}

void TFormMain::btnVideoToLpClick() {
    InitOutput();
    // Mode 1 leaves the preview window's files alone, while mode 0 points them at the new pair.
    VideoToLp(1);
    CheckOpenOutput();
}

namespace {
// The dialog puts a full path in the label, which cannot equal the plain word it starts with.
bool VideoOpened(const QLabel* label) {
    return label->text() != NoVideoCaption;
}
} // namespace

// Comes after the checks of the input, since it empties the task list and may change what the
// preview window shows.
LivePhotoTarget TFormMain::StartLivePhotoJob(int mode) {
    ConvertTaskList.clear();
    const LivePhotoTarget target = LivePhotoTargetFor(mode, TempPath, OutputPath);
    if (mode == 0) {
        // The preview window gets its paths before the files exist; the callers open it only once
        // m_pairMade says that both were made.
        frmPrview->MediaFile = target.clipPath();
        frmPrview->ImageFile = target.photoPath();
    }
    return target;
}

void TFormMain::RunLivePhotoJob(const LivePhotoTarget& target, const QStringList& lines) {
    ForceFolder(target.folder);
    // Clip and photo count as one result: if either is missing, m_pairMade is false and no preview
    // opens.
    m_pairMade = RunJob(lines, {target.clipPath(), target.photoPath()});
}

// Makes a Live Photo from the easy page's video, length and selected thumbnail. An early return
// leaves m_pairMade as the caller set it.
void TFormMain::VideoToLp(int mode) {
    if (!VideoOpened(lblOpenVideo)) {
        ShowMsg(QStringLiteral("Open a video first."));
        return;
    }
    const QString lengthText = edtTimeLength->text();
    const LivePhotoTarget target = StartLivePhotoJob(mode);
    ScreenshotRate = 1.0f;
    // The frame index goes in as it stands, which includes -1 when no thumbnail is selected.
    const QStringList lines =
        EasyLivePhotoCommands(AppPath, lblOpenVideo->text(), lengthText, SelectedFrameIndex, ScreenshotRate,
                              OutputSizeOption, target);
    RunLivePhotoJob(target, lines);
}

// ---- Advanced page

void TFormMain::btnOpenVideo2Click() {
    dlgOpenSourceFile.AllowMultiSelect = false;
    if (!dlgOpenSourceFile.Execute(this))
        return;
    lblOpenVideo2->setText(dlgOpenSourceFile.Files.first());
    lblOpenVideo2->adjustSize();
    // The label keeps the path for the commands, the player gets the same file for choosing the
    // times; both must change together.
    WindowsMediaPlayer2->setURL(dlgOpenSourceFile.Files.first());
}

// Pausing comes last, so each change of position leaves the player paused, whatever it was doing
// before.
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
    // Sets all three times around the present position: at 10 the photo is at 10, the start at 8.5
    // and the end at 11.5, a clip of 3 like the easy page's default length. The user can still
    // edit each field.
    edtPhoto->setText(FloatToStr(WindowsMediaPlayer2->currentPosition()));
    edtStartTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition() - 1.5));
    edtEndTime->setText(FloatToStr(WindowsMediaPlayer2->currentPosition() + 1.5));
}

void TFormMain::btnPreview2Click() {
    InitOutput();
    // Reset for the same reason as on the easy page: VideoToLp2() has four early returns that do
    // not touch it.
    m_pairMade = false;
    VideoToLp2(0);
    if (m_pairMade)
        Dialogs().showModal(*frmPrview);
}

void TFormMain::btnVideoToLp2Click() {
    InitOutput();
    VideoToLp2(1);
    CheckOpenOutput();
}

// Checks the photo, start and end times, then the video, and reports the first one missing. The
// times are tested for being empty and then passed on as typed. Since StartLivePhotoJob() comes
// after the checks, a refused job changes neither the task list nor the preview window.
void TFormMain::VideoToLp2(int mode) {
    if (edtPhoto->text().isEmpty()) {
        ShowMsg(QStringLiteral("Photo Time error."));
        return;
    }
    if (edtStartTime->text().isEmpty()) {
        ShowMsg(QStringLiteral("Start Time error."));
        return;
    }
    if (edtEndTime->text().isEmpty()) {
        ShowMsg(QStringLiteral("End Time error."));
        return;
    }
    if (!VideoOpened(lblOpenVideo2)) {
        ShowMsg(QStringLiteral("Open a video first."));
        return;
    }
    const LivePhotoTarget target = StartLivePhotoJob(mode);
    const QStringList lines = AdvancedLivePhotoCommands(AppPath, lblOpenVideo2->text(), edtStartTime->text(),
                                                        edtEndTime->text(), edtPhoto->text(), target);
    RunLivePhotoJob(target, lines);
}

// ---- Help menu

void TFormMain::Website1Click() {
    ShellOpen(SoftwareWebsite);
}

void TFormMain::EMail1Click() {
    // The "mailto:" prefix makes the address a URL that the desktop opens in its mail program.
    ShellOpen(QStringLiteral("mailto:") + SoftwareEmail);
}

void TFormMain::About1Click() {
    // FormAbout is a child of this window and is set by ProgramWindows before the message loop
    // starts, so it exists whenever the menu can be used.
    Dialogs().showModal(*FormAbout);
}
