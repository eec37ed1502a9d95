// The main window's form: its controls, where they stand, and their wiring.
// The handlers and jobs are in UnitMain.cpp.
#include "gui/UnitMain.h"

#include "core/UnitBasicLib.h"
#include "gui/Controls/Anchors.h"
#include "gui/Controls/TImage.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/FormHelpers.h"
#include "gui/Platform/Guard.h"
#include "gui/UnitMainConstants.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFile>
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
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>

#include <utility>

// Builds the main window in code: a tab widget with three pages, the settings group under it, a
// small progress window and a menu bar, and ties the buttons to the handlers of TFormMain. The
// constructor makes the pages, has one build function fill each, then adds the settings, the panel
// and the menu. Controls are kept in fields that the lambdas read through this when an event
// arrives, so a handler may use a control created after its connection. Rectangles are in design
// coordinates, ClientDesign for the window and PageDesign for a page, and anchors name the edges a
// control keeps to as the window is resized. FormMain starts as null, and the constructor does not
// set it.
TFormMain* FormMain = nullptr;

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("FormMain"));
    // Comes before the controls are made, because children inherit the window's font and the share
    // label's width below is measured with it.
    SetFormFont(this);

    auto* client = new QWidget(this);
    // The central widget has no layout. It gets the design size by hand, since the rectangles of
    // its children are written for 916 x 477.
    client->resize(ClientDesign);
    setCentralWidget(client);

    // Anchored to all four sides, so the tabs take the window's spare height, while the settings
    // group below keeps its own. They end at 302 and the group starts at 306; in a window 100
    // pixels taller they end at 402 and the group starts at 406, still 4 apart.
    pgc1 = Make<QTabWidget>(client, {0, 0, 916, 302}, akLeft | akTop | akRight | akBottom, ClientDesign);
    ts1 = new QWidget;
    ts3 = new QWidget;
    ts4 = new QWidget;
    // The pages are not in the tab widget yet and so have no size from it. They get the 908 x 274
    // that the rectangles in the build functions assume; addTab then makes the tab widget their
    // owner.
    for (QWidget* page : {ts1, ts3, ts4})
        page->resize(PageDesign);
    pgc1->addTab(ts1, tr("Video to Gif / All Video to One File"));
    pgc1->addTab(ts3, tr("Video To Live Photo{Easy]"));
    pgc1->addTab(ts4, tr("Video To Live Photo"));
    pgc1->setCurrentWidget(ts1);

    buildMediaListPage();
    buildEasyPage();
    buildAdvancedPage();
    buildSettings(client);

    // The progress panel stands over the middle of the window. It is a small
    // window of its own, so that it stays enabled, and its Cancel button
    // usable, while the main window is disabled during a job.
    PanelProgress = new QFrame(this, Qt::Tool | Qt::FramelessWindowHint);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->resize(430, 71);
    PanelProgress->setFrameShape(QFrame::Panel);
    PanelProgress->setFrameShadow(QFrame::Raised);
    PanelProgress->setAutoFillBackground(true);
    lbl3 = new QLabel(tr("Converting...."), PanelProgress);
    pb1 = new QProgressBar(PanelProgress);
    pb1->setMinimum(0);
    // Qt puts the bar's value for %v and its maximum for %m, so value 2 with maximum 5 reads "2 of
    // 5". The bar's text thus counts steps, and the percentage has a label of its own.
    pb1->setFormat(tr("%v of %m"));
    pb1->setFixedHeight(17);
    lblTask = new QLabel(PanelProgress);
    lblPercent = new QLabel(PanelProgress);
    lblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnCancel = new QPushButton(tr("Cancel"), PanelProgress);
    PressOnEnter(btnCancel);
    btnCancel->setAccessibleName(tr("Cancel"));
    // The task above, Cancel, the caption and the share in one row, the bar
    // below: at the design font where the design places them (430 x 71),
    // and grown as a larger font or a longer language needs.
    auto* rows = new QVBoxLayout(PanelProgress);
    rows->setContentsMargins(16, 3, 21, 8);
    rows->setSpacing(2);
    rows->addWidget(lblTask);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(8);
    middle->addWidget(btnCancel);
    // Equal stretches on both sides of the caption share the spare width, so it stays midway
    // between Cancel and the share instead of being pushed to one end.
    middle->addStretch(1);
    middle->addWidget(lbl3);
    middle->addStretch(1);
    middle->addWidget(lblPercent);
    rows->addLayout(middle);
    rows->addWidget(pb1);
    rows->setSizeConstraint(QLayout::SetMinimumSize);
    PanelProgress->setMinimumSize(430, 71);
    // Wide enough for a long file name and the time left.
    lblPercent->setMinimumWidth(lblPercent->fontMetrics().horizontalAdvance(
        QStringLiteral("100%") + tr(", %1 left").arg(QStringLiteral("00:00"))));
    connect(btnCancel, &QPushButton::clicked, this, Guarded([this] { btnCancelClick(); }));
    PanelProgress->hide();

    Memo1 = Make<QPlainTextEdit>(client, {568, 291, 185, 89});
    Memo1->hide();

    dlgOpenSourceFile.Filter = OpenFilter();
    // The index goes by the order of the entries in OpenFilter(). Counted from 1, entry 2 is "All
    // supported formats"; putting a new entry ahead of it would change what the dialog starts
    // with.
    dlgOpenSourceFile.FilterIndex = 2;

    // Without this Qt sends the window no drag events, and the dragEnterEvent and dropEvent
    // overrides would not run.
    setAcceptDrops(true);
    buildMenu();
    // The menu bar takes its height out of the window, so it is added to keep the inside at its
    // design size: with a bar 22 high the window is 916 x 499, and at least 780 x 407. buildMenu
    // has to come first, as the bar's size hint depends on the menus in it.
    resize(ClientDesign.width(), ClientDesign.height() + menuBar()->sizeHint().height());
    setMinimumSize(ClientMinimum.width(), ClientMinimum.height() + menuBar()->sizeHint().height());
    // Runs last, when every control exists and the menu is in place, so it may use any of them.
    FormCreate();
}

// The controls are children of the window, which Qt deletes after this body has run, and m_session
// frees itself. Only the file on disk needs removing by hand, and an empty name means that there
// is none.
TFormMain::~TFormMain() {
    // The player's copy of a Motion Photo's movie is of no use to anyone after.
    if (!m_playerCopy.isEmpty())
        QFile::remove(m_playerCopy);
}

// Spare width goes to the list, while the preview beside it keeps its width and follows the right
// edge: in a window 100 pixels wider the list grows from 541 to 641 and the preview moves from 549
// to 649.
void TFormMain::buildMediaListPage() {
    lvMain = Make<QTreeWidget>(ts1, {8, 3, 541, 231}, akLeft | akTop | akRight | akBottom, PageDesign);
    lvMain->setColumnCount(4);
    lvMain->setHeaderLabels({QString(), tr("File"), tr("Width"), tr("Height")});
    // The last column is kept from stretching so that Height stays at 50. The header's least
    // section width is lowered to 0 first, which puts the zero width of column 0 within its
    // limits. The visible columns take 400 + 50 + 50 = 500 of the list's 541 pixels.
    lvMain->header()->setStretchLastSection(false);
    lvMain->header()->setMinimumSectionSize(0);
    lvMain->setColumnWidth(0, 0);
    lvMain->setColumnWidth(1, 400);
    lvMain->setColumnWidth(2, 50);
    lvMain->setColumnWidth(3, 50);
    lvMain->setRootIsDecorated(false);
    lvMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMain->setAccessibleName(tr("Media files"));
    // A selected row arrives as one index per column, so three newly selected rows give twelve
    // indexes; the test for column 0 makes that one call per row. Rows that lose their selection
    // are not reported. index.row() finds the right item only because the list is flat; rows with
    // children would need the item looked up another way.
    connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this](const QItemSelection& selected, const QItemSelection&) {
                for (const QModelIndex& index : selected.indexes()) {
                    if (index.column() == 0)
                        lvMainSelectItem(lvMain->topLevelItem(index.row()), true);
                }
                if (lvMain->topLevelItemCount() == 0)
                    imgShow->Clear();
            }));

    grp1 = Make<QGroupBox>(ts1, {549, 3, 355, 231}, akTop | akRight | akBottom, PageDesign);
    grp1->setTitle(tr("Preview"));
    imgShow = new TImage(grp1, true);
    // Anchored against the size grp1 has just been given, 355 x 231. The picture leaves 2 pixels
    // at the left, right and bottom (2 + 351 + 2 = 355, 16 + 213 + 2 = 231) and 16 at the top for
    // the group's title.
    Place(imgShow, {2, 16, 351, 213}, akLeft | akTop | akRight | akBottom, grp1->size());
    imgTemp = Make<TImage>(ts1, {759, 169, 105, 105});
    imgTemp->hide();

    const int bottomLeft = akLeft | akBottom;
    // The row stands on the page's lower edge: 249 + 25 = 274, the page's design height. The list
    // above is anchored to the bottom as well and ends at 234, so the 15 pixels between them stay
    // the same at any height.
    btnAddFile = MakeButton(ts1, tr("Add Media File"), {21, 249, 105, 25}, bottomLeft, PageDesign);
    btnAddFile->setToolTip(tr("Add a file to the list.(Ctrl+O)"));
    btnRemoveFile = MakeButton(ts1, tr("Clear"), {135, 249, 76, 25}, bottomLeft, PageDesign);
    btnRemoveFile->setToolTip(tr("Remove a file form the list.(Ctrl+R)"));
    btnClearFile = MakeButton(ts1, tr("Clear All"), {223, 249, 76, 25}, bottomLeft, PageDesign);
    btnClearFile->setToolTip(tr("Clear all the items in the list.(Ctrl+L)"));
    btnConvertGIF =
        MakeButton(ts1, tr("Convert Live Photo to GIF"), {393, 246, 174, 25}, bottomLeft, PageDesign, true);
    btnConvertGIF->setToolTip(tr("Press the button to start converting.(Ctrl+C)"));
    btnConvertVideoToOne =
        MakeButton(ts1, tr("Convert Live Photo To One"), {586, 246, 178, 25}, bottomLeft, PageDesign, true);

    connect(btnAddFile, &QPushButton::clicked, this, Guarded([this] { btnAddFileClick(); }));
    connect(btnRemoveFile, &QPushButton::clicked, this, Guarded([this] { btnRemoveFileClick(); }));
    connect(btnClearFile, &QPushButton::clicked, this, Guarded([this] { btnClearFileClick(); }));
    connect(btnConvertGIF, &QPushButton::clicked, this, Guarded([this] { btnConvertGIFClick(); }));
    connect(btnConvertVideoToOne, &QPushButton::clicked, this,
            Guarded([this] { btnConvertVideoToOneClick(); }));

    // The shortcuts the buttons' hints name, while their page is shown; but
    // Ctrl+C copies, everywhere, and never starts a job.
    for (const auto& [keys, button] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_O), btnAddFile},
                                       std::pair{QKeySequence(Qt::CTRL | Qt::Key_R), btnRemoveFile},
                                       std::pair{QKeySequence(Qt::CTRL | Qt::Key_L), btnClearFile}}) {
        // A plain copy of the pointer, because before C++20 a lambda cannot capture a name from a
        // structured binding.
        QPushButton* target = button;
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [target] {
            // The shortcut belongs to the whole window, so it also fires while another tab is in
            // front. The button is not visible then and the key does nothing; the same holds while
            // the button, or the window around it, is disabled. click() goes through the button's
            // own connection, so the Guarded wrapper there covers this path too.
            if (target->isVisible() && target->isEnabled())
                target->click();
        });
    }
}

void TFormMain::buildEasyPage() {
    btnOpenVideo = MakeButton(ts3, tr("Open Video"), {10, 10, 129, 29});
    lblOpenVideo = MakeLabel(ts3, NoVideoCaption(), {177, 18});
    lvVideo = Make<QListWidget>(ts3, {3, 44, 894, 196}, akLeft | akTop | akRight | akBottom, PageDesign);
    lvVideo->setViewMode(QListView::IconMode);
    lvVideo->setIconSize({ThumbnailSize, ThumbnailSize});
    // Each cell is 100 + 25 = 125 pixels square, so at the design width of 894 a row has room for
    // at most seven, 875 pixels.
    lvVideo->setGridSize({ThumbnailSize + ThumbnailSpacing, ThumbnailSize + ThumbnailSpacing});
    // Adjust lays the pictures out again when the window is resized, and Static keeps them from
    // being dragged out of screenshot order. Uniform sizes let the view measure one item for all,
    // which holds only while the items are of equal size.
    lvVideo->setResizeMode(QListView::Adjust);
    lvVideo->setMovement(QListView::Static);
    lvVideo->setSelectionMode(QAbstractItemView::SingleSelection);
    lvVideo->setUniformItemSizes(true);
    // The length and its caption go with the buttons beside them, so that
    // they stay below the pictures and apart from the buttons at any size.
    edtTimeLength =
        MakeDigitsEdit(ts3, QStringLiteral("3"), {492, 248, 51, 21}, akRight | akBottom, PageDesign);
    lbl4 = MakeLabel(ts3, tr("Time:"), {448, 258});
    KeepBefore(lbl4, edtTimeLength);
    // Takes the label's geometry as KeepBefore has left it. Placed earlier, the label would be
    // anchored at the position it was created with. It has the same anchors as the box, so the two
    // move together.
    Place(lbl4, lbl4->geometry(), akRight | akBottom, PageDesign);
    btnPreview = MakeButton(ts3, tr("Preview"), {549, 246, 75, 25}, akRight | akBottom, PageDesign);
    btnVideoToLp =
        MakeButton(ts3, tr("Video to Live Photo"), {656, 246, 185, 25}, akRight | akBottom, PageDesign, true);
    lbl4->setBuddy(edtTimeLength);
    lvVideo->setAccessibleName(tr("Pictures of the video, one a second"));

    connect(btnOpenVideo, &QPushButton::clicked, this, Guarded([this] { btnOpenVideoClick(); }));
    connect(btnPreview, &QPushButton::clicked, this, Guarded([this] { btnPreviewClick(); }));
    connect(btnVideoToLp, &QPushButton::clicked, this, Guarded([this] { btnVideoToLpClick(); }));
    connect(lvVideo, &QListWidget::itemDoubleClicked, this, Guarded([this] { lvVideoDblClick(); }));
    // Deselected items are reported before selected ones, so going from the picture in row 4 to
    // the one in row 7 calls the handler with row 4 and false, then row 7 and true. In the other
    // order the false call would come last and could undo what the new picture had set. The list
    // has a single column, so no column test is needed here.
    connect(lvVideo->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const QModelIndex& index : deselected.indexes())
                    lvVideoSelectItem(lvVideo->item(index.row()), false);
                for (const QModelIndex& index : selected.indexes())
                    lvVideoSelectItem(lvVideo->item(index.row()), true);
            }));
}

void TFormMain::buildAdvancedPage() {
    const int topRight = akTop | akRight;
    btnOpenVideo2 = MakeButton(ts4, tr("Open Video"), {10, 10, 123, 28});
    lblOpenVideo2 = MakeLabel(ts4, NoVideoCaption(), {171, 15});
    // The panel grows and shrinks with the page, and the player fills it. At the smallest window,
    // 136 narrower and 92 lower than the design, it is 215 x 121. It then ends at 225 and the
    // column beside it starts at 327, the same 102 pixels apart as in the design.
    pnl2 = Make<QFrame>(ts4, {10, 44, 351, 213}, akLeft | akTop | akRight | akBottom, PageDesign);
    WindowsMediaPlayer2 = new TMediaPlayer(pnl2);
    Place(WindowsMediaPlayer2, {0, 0, 351, 213}, akLeft | akTop | akRight | akBottom, pnl2->size());
    // The times and their buttons stand beside the player as one column,
    // which keeps to the page's right edge, its last row to the bottom: the
    // player grows and shrinks with the window, and stays clear of them.
    const int bottomRight = akRight | akBottom;
    btnSetTime = MakeButton(ts4, tr("Set Time"), {463, 42, 75, 32}, topRight, PageDesign, true);
    edtStartTime = Make<QLineEdit>(ts4, {463, 88, 105, 21}, topRight, PageDesign);
    btnStartTime = MakeButton(ts4, tr("Start"), {574, 86, 43, 25}, topRight, PageDesign);
    edtEndTime = Make<QLineEdit>(ts4, {659, 88, 105, 21}, topRight, PageDesign);
    btnEndTime = MakeButton(ts4, tr("End"), {768, 88, 49, 25}, topRight, PageDesign);
    edtPhoto = Make<QLineEdit>(ts4, {463, 123, 104, 21}, topRight, PageDesign);
    btnPhoto = MakeButton(ts4, tr("Photo"), {573, 117, 44, 27}, topRight, PageDesign);
    // This row keeps to the bottom while the rows above keep to the top, so the gap between them
    // shrinks with the window. At the smallest height it starts at 246 - 92 = 154, and the Photo
    // button ends at 144. A lower ClientMinimum would soon make them overlap.
    btnPreview2 = MakeButton(ts4, tr("Preview"), {564, 246, 75, 25}, bottomRight, PageDesign);
    btnVideoToLp2 =
        MakeButton(ts4, tr("Video To Live Photo"), {655, 246, 194, 25}, bottomRight, PageDesign, true);
    // The boxes' captions are on the buttons that fill them.
    edtStartTime->setAccessibleName(tr("Start time"));
    edtEndTime->setAccessibleName(tr("End time"));
    edtPhoto->setAccessibleName(tr("Photo time"));

    connect(btnOpenVideo2, &QPushButton::clicked, this, Guarded([this] { btnOpenVideo2Click(); }));
    connect(btnSetTime, &QPushButton::clicked, this, Guarded([this] { btnSetTimeClick(); }));
    connect(btnStartTime, &QPushButton::clicked, this, Guarded([this] { btnStartTimeClick(); }));
    connect(btnEndTime, &QPushButton::clicked, this, Guarded([this] { btnEndTimeClick(); }));
    connect(btnPhoto, &QPushButton::clicked, this, Guarded([this] { btnPhotoClick(); }));
    connect(btnPreview2, &QPushButton::clicked, this, Guarded([this] { btnPreview2Click(); }));
    connect(btnVideoToLp2, &QPushButton::clicked, this, Guarded([this] { btnVideoToLp2Click(); }));
    // Passes on the position before and after the change, in that order.
    connect(WindowsMediaPlayer2, &TMediaPlayer::PositionChange, this,
            Guarded([this](double o, double n) { WindowsMediaPlayer2PositionChange(o, n); }));
    // Playback errors arrive as a signal rather than as an exception from the call that opened the
    // video, so they need a connection of their own to reach the user.
    connect(WindowsMediaPlayer2, &TMediaPlayer::MediaError, this,
            Guarded([](const QString& message) { ShowMsg(tr("The video cannot be played: ") + message); }));
}

void TFormMain::buildSettings(QWidget* client) {
    // Not anchored to the top, so the group keeps its height of 163 and moves with the window's
    // lower edge, 8 pixels above it (306 + 163 = 469 of 477).
    GroupBox2 = Make<QGroupBox>(client, {8, 306, 900, 163}, akLeft | akRight | akBottom, ClientDesign);
    GroupBox2->setTitle(tr("Setting"));
    chkCustem = Make<QCheckBox>(GroupBox2, {21, 32, 137, 17});
    chkCustem->setText(tr("Custem output size"));
    lbl1 = MakeLabel(GroupBox2, tr("Width"), {56, 72});
    edtWidth = MakeDigitsEdit(GroupBox2, QStringLiteral("240"), {98, 55, 60, 21});
    lbl2 = MakeLabel(GroupBox2, tr("Height"), {177, 72});
    edtHeight = Make<QLineEdit>(GroupBox2, {226, 56, 65, 21});
    edtHeight->setText(QStringLiteral("320"));
    // The custom size as the box a GIF fits in, its proportions kept.
    chkKeepProportions = Make<QCheckBox>(GroupBox2, {310, 58, 200, 17});
    chkKeepProportions->setText(tr("Keep proportions"));
    // The folder's box takes the group's width, its buttons keep to its end.
    const QSize group(900, 163);
    lblOutputFolder = MakeLabel(GroupBox2, tr("Output Directory:"), {19, 107}, true);
    edtOutPutFolder = Make<QLineEdit>(GroupBox2, {127, 103, 633, 21}, akLeft | akTop | akRight, group);
    // The path can be selected and copied here but not typed, so the text changes only through
    // code.
    edtOutPutFolder->setReadOnly(true);
    SetBold(edtOutPutFolder);
    Button3 = MakeButton(GroupBox2, tr("Browse.."), {776, 103, 49, 25}, akTop | akRight, group);
    Button5 = MakeButton(GroupBox2, tr("Open"), {825, 103, 49, 25}, akTop | akRight, group);
    chkShowOutputDirectory = Make<QCheckBox>(GroupBox2, {23, 135, 185, 17});
    chkShowOutputDirectory->setText(tr(" Show output path when done"));
    chkShowOutputDirectory->setChecked(true);
    // Off until asked for; kept for the session, as the other settings.
    chkMotionPhoto = Make<QCheckBox>(GroupBox2, {232, 135, 320, 17});
    chkMotionPhoto->setText(tr(" Also write a Motion Photo (.MP.jpg)"));
    // A screen reader names each box by the label beside it.
    lbl1->setBuddy(edtWidth);
    lbl2->setBuddy(edtHeight);
    lblOutputFolder->setBuddy(edtOutPutFolder);
    KeepBefore(lbl1, edtWidth);
    KeepBefore(lbl2, edtHeight);
    KeepBefore(lblOutputFolder, edtOutPutFolder);

    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
    connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
}

// menuBar() creates the bar on its first call, and the window owns it with its menus and actions.
// The constructor reads the bar's height right after this, so menus added later would not be
// counted in the window's size.
void TFormMain::buildMenu() {
    // The menus open from the keyboard too, with Alt and their underlined letter.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("Add File"));
    file->addAction(tr("Clear"));
    file->addSeparator();
    connect(file->addAction(tr("Exit")), &QAction::triggered, this, Guarded([this] { Exit1Click(); }));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    connect(help->addAction(tr("Visit Website")), &QAction::triggered, this,
            Guarded([this] { Website1Click(); }));
    connect(help->addAction(tr("E-Mail")), &QAction::triggered, this, Guarded([this] { EMail1Click(); }));
    help->addSeparator();
    connect(help->addAction(tr("About")), &QAction::triggered, this, Guarded([this] { About1Click(); }));
}
