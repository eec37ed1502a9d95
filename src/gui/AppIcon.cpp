#include "gui/AppIcon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QImage AppIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // A rounded tile in a dusk gradient.
    QLinearGradient dusk(0, 0, 0, 64);
    dusk.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    dusk.setColorAt(1, QColor(0x6a, 0x3d, 0xb8));
    p.setPen(Qt::NoPen);
    p.setBrush(dusk);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    // The rings of a live picture.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 110), 2.5, Qt::DotLine, Qt::RoundCap));
    p.drawEllipse(QPointF(32, 32), 22, 22);
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    p.drawEllipse(QPointF(32, 32), 15, 15);
    // A play triangle in the middle.
    QPainterPath play;
    play.moveTo(28, 24);
    play.lineTo(40, 32);
    play.lineTo(28, 40);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
    return image;
}

namespace {

// The icon, painted only at the sizes asked for, when they are asked for: the
// window system takes the small ones when the first window shows, and the
// large ones (for the desktop's launchers) are installed as files.
class AppIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new AppIconEngine; }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->drawImage(rect, AppIconImage(qMin(rect.width(), rect.height())));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        return QPixmap::fromImage(AppIconImage(qMax(1, qMin(size.width(), size.height()))));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }
};

} // namespace

QIcon AppIcon() {
    return QIcon(new AppIconEngine);
}
