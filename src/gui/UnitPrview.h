// The preview window: the still of a preview pair, which plays the clip over
// itself when clicked. Closing it deletes both preview files.
#pragma once

#include <QDialog>

class TImage;
class TMediaPlayer;

class TfrmPrview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrview(QWidget* parent = nullptr);

    void FormShow();
    void FormClose();
    void img1MouseDown(int Button, int Shift, int X, int Y);
    void WindowsMediaPlayer1Click(int Button, int Shift, int X, int Y);
    void WindowsMediaPlayer1PlayStateChange(int NewState);

    void done(int result) override;

    QString MediaFile;
    QString ImageFile;
    TImage* img1;
    TMediaPlayer* WindowsMediaPlayer1;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape does not close it: closing deletes the pair, which a right
    // click or the title bar's close button asks for.
    void keyPressEvent(QKeyEvent* event) override;
};

extern TfrmPrview* frmPrview;
