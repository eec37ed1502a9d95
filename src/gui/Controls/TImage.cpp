/*
 * Shows a picture read from a file and reports mouse presses on it as plain numbers. LoadFromFile
 * and Clear replace the held picture and request a repaint, which paintEvent serves. The button
 * and shift conversions are free functions because the media player uses them for its clicks too.
 */
#include "gui/Controls/TImage.h"

#include "core/Basic/Errors.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

int MouseButtonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int ShiftStateOf(Qt::KeyboardModifiers m) {
    // The values add up: shift and alt together give 5.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}

TImage::TImage(QWidget* parent, bool stretchProportional)
    : QWidget(parent), m_stretchProportional(stretchProportional) {}

QImage ReadPicture(const QString& fileName, QSize scaledTo) {
    QImageReader reader(fileName);
    // The default QSize is invalid and means the natural size; a valid one is used as given,
    // without keeping proportions.
    if (scaledTo.isValid())
        reader.setScaledSize(scaledTo);
    QImage image = reader.read();
    if (image.isNull())
        throw EInOutError(QCoreApplication::translate("TImage", "Cannot load the picture \"%1\": %2")
                              .arg(fileName, reader.errorString()));
    return image;
}

void TImage::LoadFromFile(const QString& fileName) {
    // ReadPicture throws before the assignment, so a failed load leaves the former picture in
    // place.
    m_picture = ReadPicture(fileName);
    update();
}

void TImage::Clear() {
    m_picture = QImage();
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    if (!m_stretchProportional) {
        p.drawImage(0, 0, m_picture);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400 x 200 picture in a 100 x 100 control is drawn 100 x 50 at the top-left corner.
    p.drawImage(QRect(QPoint(0, 0), m_picture.size().scaled(size(), Qt::KeepAspectRatio)), m_picture);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(MouseButtonNumber(event->button()), ShiftStateOf(event->modifiers()),
                   int(event->position().x()), int(event->position().y()));
}
