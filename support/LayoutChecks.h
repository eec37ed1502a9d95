// What a window test asks of a layout: its controls whole and apart.
#pragma once

#include <QString>

class QWidget;

// The first problem among a widget's shown direct children: one that its
// contents rectangle cuts off, a caption or button too small for its text,
// or two that overlap; "" when there is none.
QString LayoutProblems(const QWidget* area);
