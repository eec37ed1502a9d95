// Writes the program's icon as PNG files of the icon theme's sizes:
//   quorvane-icons FOLDER   ->  FOLDER/<size>x<size>/apps/<AppId>.png
#include "gui/AppIcon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane-icons FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) ||
            !AppIconImage(size).save(folder + u'/' + QLatin1String(AppId) + QStringLiteral(".png"))) {
            std::fprintf(stderr, "quorvane-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
