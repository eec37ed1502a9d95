/*
 * Builds the fixed-size About dialog and fills it with the product's details. The constructor lays
 * out the labels with their own names as first texts, then calls FormCreate, which puts in the
 * real ones.
 */
#include "gui/UnitAbout.h"

#include "core/UnitBasic.h"
#include "gui/FormHelpers.h"
#include "gui/Platform/Guard.h"

#include <QLabel>
#include <QPushButton>

// Null except while ProgramWindows lives, which sets and clears it.
TFormAbout* FormAbout = nullptr;

namespace {
// A caption that cannot be selected.
QLabel* MakeCaption(QWidget* parent, const QString& caption, QPoint at) {
    auto* l = new QLabel(caption, parent);
    l->move(at);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}
} // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    SetFormFont(this);
    setFixedSize(707, 415);

    lblSoftName = MakeCaption(this, QStringLiteral("lblSoftName"), {88, 80});
    // Read after SetFormFont, so the title keeps the window's face and only its size and weight
    // are set here.
    QFont big = lblSoftName->font();
    big.setPixelSize(19);
    big.setBold(false);
    lblSoftName->setFont(big);
    lblVerNumber = MakeCaption(this, QStringLiteral("lblVerNumber"), {88, 120});
    lblWebsite = MakeCaption(this, QStringLiteral("lblWebsite"), {88, 152});
    lblEmail = MakeCaption(this, QStringLiteral("lblEmail"), {88, 192});
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setGeometry(544, 352, 75, 25);
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    connect(btnOK, &QPushButton::clicked, this, Guarded([this] { btnOKClick(); }));
    // Comes last, since it writes to the labels made above.
    FormCreate();
}

void TFormAbout::FormCreate() {
    for (auto [label, text] : {std::pair{lblSoftName, SoftwareName}, std::pair{lblVerNumber, SoftwareVersion},
                               std::pair{lblWebsite, SoftwareWebsite}, std::pair{lblEmail, SoftwareEmail}}) {
        label->setText(text);
        // No layout manages these labels, so each must be resized to its new text or a longer one
        // would be cut off.
        label->adjustSize();
    }
}

// Escape rejects the dialog, which hides it the same way.
void TFormAbout::btnOKClick() {
    // Closes the dialog without deleting it, so the same window can be shown again.
    accept();
}
