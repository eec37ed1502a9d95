// The About window: the product's name, version, website and e-mail address.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    void FormCreate();
    void btnOKClick();

    QLabel* lblSoftName;
    QLabel* lblVerNumber;
    QLabel* lblWebsite;
    QLabel* lblEmail;
    QPushButton* btnOK;
};

extern TFormAbout* FormAbout;
