/*
 * Checks a widget's direct children one by one and describes the first problem it meets. For each
 * control it tests the bounds, then the room for text, then the overlap with later controls, so
 * one call reports one problem and the next shows up once that is cured.
 */
#include "LayoutChecks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace {
QString Named(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    const QRect r = w->geometry();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), label    ? label->text()
                                                                : button ? button->text()
                                                                         : QString())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}
} // namespace

QString LayoutProblems(const QWidget* area) {
    QList<const QWidget*> controls;
    // isHidden() is false for a child whose parent has not been shown yet, so such a layout can
    // still be checked. Child windows are left out because their geometry is not in the area's
    // coordinates.
    for (const QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isHidden() && !w->isWindow())
            controls << w;
    }
    const QRect inside = area->contentsRect();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect r = controls[i]->geometry();
        // Touching the edge is allowed. A control of size 0x0 is reported here as well, since
        // QRect never counts a null rectangle as contained.
        if (!inside.contains(r))
            return Named(controls[i]) + QStringLiteral(" is cut off");
        // A caption or a button whose text is larger than it shows it cut.
        const auto* label = qobject_cast<const QLabel*>(controls[i]);
        const auto* button = qobject_cast<const QAbstractButton*>(controls[i]);
        const QString text = label ? label->text() : button ? button->text() : QString();
        // TextShowMnemonic leaves the ampersand of "&Open" out of the width. A button needs room
        // for its frame: text of 40x15 asks for 48x17.
        const QSize needs = controls[i]->fontMetrics().size(Qt::TextShowMnemonic, text) +
                            (button ? QSize(8, 2) : QSize(0, 0));
        if (!text.isEmpty() && (needs.width() > r.width() || needs.height() > r.height()))
            return Named(controls[i]) + QStringLiteral(" is too small for its text, which needs %1x%2")
                                            .arg(needs.width())
                                            .arg(needs.height());
        // Starting after i tests each pair once. Neighbours that merely share an edge do not
        // intersect.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (r.intersects(controls[j]->geometry()))
                return Named(controls[i]) + QStringLiteral(" overlaps ") + Named(controls[j]);
        }
    }
    return {};
}
