/*
 * Sets fonts and builds controls at design positions, making room where the font at hand gives
 * wider text than planned. MakeButton joins the steps: it measures the caption, places the button
 * and adds the Enter key filter.
 */
#include "gui/FormHelpers.h"

#include <QEvent>
#include <QKeyEvent>

void SetFormFont(QWidget* window) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window->setFont(font);
}

void SetBold(QWidget* control) {
    QFont font = control->font();
    font.setBold(true);
    control->setFont(font);
}

namespace {
class EnterPresses : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* button = static_cast<QPushButton*>(watched);
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }
};
} // namespace

void PressOnEnter(QPushButton* button) {
    // The button is the filter's parent, so the filter is deleted with it.
    button->installEventFilter(new EnterPresses(button));
}

void KeepBefore(QLabel* caption, const QWidget* box) {
    constexpr int Gap = 4;
    const int right = box->x() - Gap;
    // With the box at x 100, right is 96: a caption 50 wide that reaches it moves to 46 and covers
    // 46 to 95.
    if (caption->geometry().right() >= right)
        caption->move(qMax(0, right - caption->width()), caption->y());
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect rect, int anchors, QSize design,
                        bool bold) {
    auto* b = new QPushButton(caption, parent);
    if (bold)
        SetBold(b);
    // The caption and the style's frame about it.
    constexpr int Frame = 8;
    // Measured after SetBold, as bold text can be wider.
    const int needs = b->fontMetrics().size(Qt::TextShowMnemonic, caption).width() + Frame;
    if (needs > rect.width()) {
        // A rect from 100 to 174 whose caption needs 90 pixels gets its left edge at 85 and keeps
        // its right one.
        if ((anchors & akRight) && !(anchors & akLeft))
            rect.setLeft(rect.right() + 1 - needs);
        else
            rect.setWidth(needs);
    }
    Place(b, rect, anchors, design);
    PressOnEnter(b);
    return b;
}
