// Values the main window's form and its handlers share.
#pragma once

#include <QCoreApplication>
#include <QSize>
#include <QString>

// The open-file dialog's filter: "Name|patterns|..." with the names in the user's language.
// Motion Photos come last, so that the others keep their places.
inline QString OpenFilter() {
    return QCoreApplication::translate("TFormMain", "Live Photo") + QStringLiteral("|*.mov|") +
           QCoreApplication::translate("TFormMain", "All supported formats") +
           QStringLiteral(
               "|*.3gp;*.mp4;*.m4v;*.mpeg;*.mpg;*.avi;*.asf;*.mov;*.wmv;*.vob;*.swf;*.flv;*.mkv;*I.avi;"
               "*.jpg;*.jpeg;*.heic;*.heif;*.webm;*.ts;*.mts;*.m2ts;*.ogv;*.3g2|") +
           QCoreApplication::translate("TFormMain", "All Files(*.*)") + QStringLiteral("|*.*|") +
           QCoreApplication::translate("TFormMain", "Motion Photo") +
           QStringLiteral("|*.jpg;*.jpeg;*.heic;*.heif");
}
// The caption of a page's video name before a video is opened.
inline QString NoVideoCaption() {
    return QCoreApplication::translate("TFormMain", "Video");
}
constexpr QSize ClientDesign(916, 477);
// The smallest inside the window takes: every control still whole and apart.
constexpr QSize ClientMinimum(780, 385);
constexpr QSize PageDesign(908, 274);
constexpr int ThumbnailSize = 100;
constexpr int ThumbnailSpacing = 25;
// A safety bound on screenshot numbers, far above any real video.
constexpr int MaxScreenshots = 10'000'000;
