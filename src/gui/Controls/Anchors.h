// Keeps controls placed at fixed pixel positions anchored to their parent's
// edges when the parent is resized.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Places child at rect inside a parent whose design size is designSize, and
// keeps the anchored edges at their distance from the parent's edges.
void Place(QWidget* child, const QRect& rect, int anchors = akLeft | akTop, QSize designSize = {});

class AnchorKeeper : public QObject {
    Q_OBJECT
public:
    AnchorKeeper(QWidget* parent, QSize designSize);
    void add(QWidget* child, int anchors);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* child;
        QRect design;
        int anchors;
    };
    void apply();
    QWidget* m_parent;
    QSize m_design;
    QList<Entry> m_entries;
};
