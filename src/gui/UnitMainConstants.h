// Values the main window's form and its handlers share.
#pragma once

#include <QSize>
#include <QString>

inline const QString OpenFilter =
    QStringLiteral("Live Photo|*.mov|All supported "
                   "formats|*.3gp;*.mp4;*.m4v;*.mpeg;*.mpg;*.avi;*.asf;*.mov;*.wmv;*.vob;*.swf;*.flv;"
                   "*.mkv;*I.avi|All Files(*.*)|*.*");
inline const QString NoVideoCaption = QStringLiteral("Video");
constexpr QSize ClientDesign(916, 477);
constexpr QSize PageDesign(908, 274);
constexpr int ThumbnailSize = 100;
constexpr int ThumbnailSpacing = 25;
// A safety bound on screenshot numbers, far above any real video.
constexpr int MaxScreenshots = 10'000'000;
// How long a converter asked to stop by Cancel has before it is killed.
constexpr int CancelGraceMs = 3000;
