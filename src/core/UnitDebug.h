// Developer stepping: while Debug.ini switches it on, every start writes the
// next product number of a range into Data.ini.
#pragma once

#include <QString>

void LoadDebugControl(const QString& fileName);
