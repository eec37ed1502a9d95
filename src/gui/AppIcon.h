// The program's icon, drawn in code at any size: the window uses it, and the
// build makes the PNG sizes of the icon theme from it. data/icons/quorvane.svg
// is the same drawing.
#pragma once

#include <QIcon>
#include <QImage>

// The desktop entry's name, which is also the AppStream id.
inline constexpr const char* AppId = "example.quorvane.Quorvane";

QImage AppIconImage(int size);
QIcon AppIcon();
