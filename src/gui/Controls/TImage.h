// An image control: shows a picture at its natural size from the top-left
// corner, or scaled to fit with its proportions kept.
#pragma once

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr, bool stretchProportional = false);

    // Loads a picture by its file's type; throws EInOutError when it cannot be read.
    void LoadFromFile(const QString& fileName);
    void Clear();
    const QImage& picture() const { return m_picture; }

signals:
    // Button: 1 left, 2 right, 4 middle.
    void MouseDown(int button, int shiftState, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    bool m_stretchProportional;
};

// Reads a picture by its file's type, scaled while decoding when a size is
// given; throws EInOutError when it cannot be read.
QImage ReadPicture(const QString& fileName, QSize scaledTo = {});

// The button number of a mouse event: 1 left, 2 right, 4 middle, 0 others.
int MouseButtonNumber(Qt::MouseButton button);
// The shift state of a mouse event: 1 shift, 2 control, 4 alt.
int ShiftStateOf(Qt::KeyboardModifiers modifiers);
