/*
 * Makes back ends for the player from a module loaded on demand. The first call looks up the entry
 * point and keeps either it or the reason for failure in static variables. Later calls reuse that
 * outcome, so a failed load is not tried again, while each successful call makes a new back end
 * that the caller owns.
 */
#include "gui/Controls/MediaBackend.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {
constexpr const char* ModuleName = "libquorvane_media.so";
}

std::unique_ptr<MediaBackend> LoadMediaBackend(QString* error) {
    static CreateMediaBackendFunction create = nullptr;
    static QString failure;
    if (!create && failure.isEmpty()) {
        // Beside the program, and nowhere else.
        const QString path = QCoreApplication::applicationDirPath() + u'/' + QLatin1String(ModuleName);
        if (!QFileInfo::exists(path)) {
            failure = QCoreApplication::translate("TMediaPlayer", "%1 was not found beside the program")
                          .arg(QLatin1String(ModuleName));
        } else {
            QLibrary module(path); // stays loaded for the program's life
            create = reinterpret_cast<CreateMediaBackendFunction>(module.resolve(CreateMediaBackendSymbol));
            if (!create)
                failure = module.errorString();
        }
    }
    if (!create) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return std::unique_ptr<MediaBackend>(create());
}
