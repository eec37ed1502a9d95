// Building forms: the font every window uses, bold captions, and controls
// made at their design positions with their anchors.
#pragma once

#include "gui/Controls/Anchors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QRegularExpressionValidator>
#include <QString>

// The windows' font: "MS Sans Serif" at 11 pixels (Qt's default face where
// the system lacks it).
void SetFormFont(QWidget* window);
void SetBold(QWidget* control);

template <typename W>
W* Make(QWidget* parent, const QRect& rect, int anchors = akLeft | akTop, QSize design = {}) {
    auto* w = new W(parent);
    Place(w, rect, anchors, design);
    return w;
}

// Enter and Return press a button that has the focus, as Space does.
void PressOnEnter(QPushButton* button);

// A button at its design place, wider where its caption needs it in the
// font at hand: to the left when it keeps to its parent's right edge.
QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect rect, int anchors = akLeft | akTop,
                        QSize design = {}, bool bold = false);

inline QLabel* MakeLabel(QWidget* parent, const QString& caption, QPoint at, bool bold = false) {
    auto* l = new QLabel(caption, parent);
    if (bold)
        SetBold(l);
    l->move(at);
    l->adjustSize();
    return l;
}

// A caption before its box ends short of it, whatever the font makes of its
// width: it moves left of its design place as far as it must.
void KeepBefore(QLabel* caption, const QWidget* box);

inline QLineEdit* MakeDigitsEdit(QWidget* parent, const QString& text, const QRect& rect,
                                 int anchors = akLeft | akTop, QSize design = {}) {
    auto* e = Make<QLineEdit>(parent, rect, anchors, design);
    e->setText(text);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    return e;
}
