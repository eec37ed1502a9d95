#include "AppIcon.h"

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

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}
