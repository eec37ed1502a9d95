/*
 * Lets the user pick an output folder and accepts the pick only after a temporary folder could be
 * created inside it. The picker's result passes from BrowseForFolder to SelectOutputFolder, which
 * falls back to the current folder on a cancel or a failed check.
 */
#include "core/OutputFolder.h"

#include "core/Platform/Dialogs.h"
#include "core/UnitBasicLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

bool BrowseForFolder(QWidget* owner, const QString& title, const QString& root, QString& folder) {
    Q_UNUSED(root);
    folder.clear();
    try {
        // Whatever the picker throws ends here and counts as a cancel; folder was cleared
        // beforehand, so no earlier path survives.
        folder = Dialogs().pickFolder(owner, title);
    } catch (...) {
        return false;
    }
    return !folder.isEmpty();
}

QString SelectOutputFolder(const QString& current, QWidget* owner) {
    QString picked;
    QString accepted;
    if (BrowseForFolder(owner, QCoreApplication::translate("TFormMain", "Browse Output Path:"),
                        QStringLiteral("/"), picked)) {
        if (QFileInfo(picked).isDir()) {
            // The write test: a probe folder of a new name of our own inside the
            // picked one, removed again at once.
            const QTemporaryDir probe(IncludeTrailingPathDelimiter(picked) +
                                      QStringLiteral(".quorvane-write-test-XXXXXX"));
            if (probe.isValid())
                accepted = picked;
            else
                ShowMsg(QStringLiteral("error:234"));
        } else {
            ShowMsg(QStringLiteral("error:2734"));
        }
    }
    const QString result = accepted.isEmpty() ? current : accepted;
    // Only the kept current folder can be absent here, for an accepted pick has just passed isDir.
    if (!QFileInfo(result).isDir())
        QDir().mkpath(result);
    return result;
}
