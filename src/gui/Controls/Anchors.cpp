/*
 * Moves and stretches child controls as their parent changes size. Place sets a child's rectangle
 * and, unless it is anchored just left and top, hands it to the parent's AnchorKeeper, which
 * watches for resize events. Each pass starts from the design rectangles, so clamping at zero does
 * not build up over several resizes.
 */
#include "gui/Controls/Anchors.h"

#include <QEvent>
#include <QWidget>

AnchorKeeper::AnchorKeeper(QWidget* parent, QSize designSize)
    : QObject(parent), m_parent(parent), m_design(designSize) {
    parent->installEventFilter(this);
}

void AnchorKeeper::add(QWidget* child, int anchors) {
    // The geometry at this moment becomes the design rectangle, so it must be set before the call.
    m_entries.append({child, child->geometry(), anchors});
    apply();
}

bool AnchorKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_parent && event->type() == QEvent::Resize)
        apply();
    return false;
}

void AnchorKeeper::apply() {
    const int dx = m_parent->width() - m_design.width();
    const int dy = m_parent->height() - m_design.height();
    for (const Entry& e : m_entries) {
        // With a design width of 400 and a parent now 500 wide, dx is 100: a child anchored left
        // and right grows by 100, one anchored right alone moves by 100.
        QRect r = e.design;
        if ((e.anchors & akLeft) && (e.anchors & akRight))
            r.setWidth(qMax(0, r.width() + dx));
        else if (e.anchors & akRight)
            r.moveLeft(r.left() + dx);
        if ((e.anchors & akTop) && (e.anchors & akBottom))
            r.setHeight(qMax(0, r.height() + dy));
        else if (e.anchors & akBottom)
            r.moveTop(r.top() + dy);
        e.child->setGeometry(r);
    }
}

void Place(QWidget* child, const QRect& rect, int anchors, QSize designSize) {
    child->setGeometry(rect);
    if (anchors == (akLeft | akTop))
        return;
    QWidget* parent = child->parentWidget();
    // One keeper serves the whole parent, so the design size given with the first anchored child
    // holds for the later ones.
    auto* keeper = parent->findChild<AnchorKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new AnchorKeeper(parent, designSize.isValid() ? designSize : parent->size());
    keeper->add(child, anchors);
}
