// Choosing the output folder.
#pragma once

#include <QString>

class QWidget;

// The folder picker; false when cancelled or when the picker failed.
bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& folder);
// The output folder chooser with its write test: the picked folder, or
// current when none was picked or the picked one cannot be written.
QString SelectOutputFolder(const QString& current, QWidget* owner);
