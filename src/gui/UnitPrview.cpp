#include "gui/UnitPrview.h"

#include "gui/Controls/TImage.h"
#include "gui/Controls/TMediaPlayer.h"
#include "gui/Platform/Guard.h"

#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

TfrmPrview* frmPrview = nullptr;

TfrmPrview::TfrmPrview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPrview"));
    setWindowTitle(tr("Preview (Click Image)"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma")));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    // Drawn whole at the window's size, which is the picture's where the
    // screen has room for it.
    img1 = new TImage(this, true);
    WindowsMediaPlayer1 = new TMediaPlayer(this);
    WindowsMediaPlayer1->move(0, 0);
    WindowsMediaPlayer1->hide();

    connect(img1, &TImage::MouseDown, this,
            Guarded([this](int b, int s, int x, int y) { img1MouseDown(b, s, x, y); }));
    connect(WindowsMediaPlayer1, &TMediaPlayer::Click, this,
            Guarded([this](int b, int s, int x, int y) { WindowsMediaPlayer1Click(b, s, x, y); }));
    connect(WindowsMediaPlayer1, &TMediaPlayer::PlayStateChange, this,
            Guarded([this](int state) { WindowsMediaPlayer1PlayStateChange(state); }));
}

void TfrmPrview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // An exception must not escape into Qt's event handling, so a failure in FormShow is reported
    // here.
    try {
        FormShow();
    } catch (...) {
        ShowCurrentException();
    }
}

void TfrmPrview::FormShow() {
    WindowsMediaPlayer1->hide();
    img1->LoadFromFile(ImageFile);
    // The window's inside takes the picture's size, so none of the photo is
    // cut off; on a screen too small for it, the largest size in proportion
    // that fits the screen's room with the window's frame.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QSize size = img1->picture().size();
    if (const QScreen* screen = owner ? owner->screen() : this->screen()) {
        QSize frame = frameGeometry().size() - geometry().size();
        if (frame.isEmpty())
            frame = QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
        const QSize room = screen->availableGeometry().size() - frame;
        if (size.width() > room.width() || size.height() > room.height())
            size = size.scaled(room, Qt::KeepAspectRatio);
    }
    img1->setGeometry(0, 0, size.width(), size.height());
    setFixedSize(size);
    // Centred on the main window at that size, not at the size it had, and
    // on its screen whole.
    if (owner) {
        const QSize outer = frameGeometry().size();
        QRect placed(owner->frameGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2), outer);
        if (const QScreen* screen = owner->screen()) {
            const QRect room = screen->availableGeometry();
            placed.moveLeft(
                qBound(room.left(), placed.left(), qMax(room.left(), room.right() - outer.width() + 1)));
            placed.moveTop(
                qBound(room.top(), placed.top(), qMax(room.top(), room.bottom() - outer.height() + 1)));
        }
        move(placed.topLeft());
    }
    WindowsMediaPlayer1->setEnableContextMenu(false);
}

void TfrmPrview::img1MouseDown(int Button, int Shift, int X, int Y) {
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == 1) {
        WindowsMediaPlayer1->setURL(MediaFile);
        WindowsMediaPlayer1->setUiMode(QStringLiteral("none"));
        WindowsMediaPlayer1->resize(img1->size());
        WindowsMediaPlayer1->show();
        WindowsMediaPlayer1->raise();
    } else if (Button == 2) {
        close();
    }
}

void TfrmPrview::WindowsMediaPlayer1Click(int Button, int Shift, int X, int Y) {
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == 2)
        close();
}

void TfrmPrview::WindowsMediaPlayer1PlayStateChange(int NewState) {
    if (NewState == TMediaPlayer::psStopped)
        WindowsMediaPlayer1->hide();
}

void TfrmPrview::FormClose() {
    // The player lets go of the clip before the files are removed, because Windows refuses to
    // delete a file that is still held open.
    WindowsMediaPlayer1->stop();
    WindowsMediaPlayer1->close();
    WindowsMediaPlayer1->hide();
    QFile::remove(MediaFile);
    QFile::remove(ImageFile);
}

void TfrmPrview::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Escape into reject(), which leads to done() and so to the deletion of
    // both files.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Every way of closing ends here: the close button and close().
void TfrmPrview::done(int result) {
    FormClose();
    QDialog::done(result);
}
