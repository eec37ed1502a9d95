/*
 * Defines the run-wide values in their state before start-up: texts empty, counters zero, the size
 * option one blank.
 */
#include "core/UnitBasic.h"

QString AppPath;

qint32 SoftwareId = 0;
QString SoftwareVersion;
QString SoftwareName;
QString SoftwareEdition;
QString SoftwareWebsite;
QString SoftwareEmail;

QString ApplicationTitle;

QString TempPath;
QString OutputPath;
QString OutputSizeOption = QStringLiteral(" ");

int PreviewCounter = 0;
qint32 SelectedFrameIndex = 0;
qint32 ScreenshotCount = 0;
float ScreenshotRate = 1.0f;
