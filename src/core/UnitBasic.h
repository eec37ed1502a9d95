// Run-wide values: set by start-up or by the main window, read by the jobs.
#pragma once

#include <QString>

// The program folder, ending with the path separator.
extern QString AppPath;

// The product profile, fixed at start-up.
extern qint32 SoftwareId;
extern QString SoftwareVersion;
extern QString SoftwareName;
extern QString SoftwareEdition;
extern QString SoftwareWebsite;
extern QString SoftwareEmail;

// The title of message boxes and of the taskbar entry.
extern QString ApplicationTitle;

// Working files (preview frames, screenshots, the preview pair) and results.
extern QString TempPath;
extern QString OutputPath;
// One blank, or " -s <width>x<height> ".
extern QString OutputSizeOption;

extern int PreviewCounter;
extern qint32 SelectedFrameIndex;
extern qint32 ScreenshotCount;
extern float ScreenshotRate;
