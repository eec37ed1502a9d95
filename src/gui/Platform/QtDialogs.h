// The real message boxes, pickers and shell actions, over Qt Widgets.
#pragma once

// Makes them the ones Dialogs() gives; the application object does it.
void InstallQtDialogs();
