// The real message boxes, pickers and shell actions, over Qt Widgets.
#pragma once

// Makes them the ones Dialogs() gives; the application object does it.
void InstallQtDialogs();

class QFileDialog;
class QString;

// Sets up the open-file dialog: single or multiple files, and the filter
// ("Name|*.a;*.b|...") shown by its names, its patterns matching either case.
void ConfigureOpenDialog(QFileDialog& dialog, const QString& filter, int filterIndex, bool multiSelect);
