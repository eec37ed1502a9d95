#include "gui/FormHelpers.h"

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
