#include "core/SessionFolder.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QString Prefix = QStringLiteral("run-");
const QString LockName = QStringLiteral("lock");

} // namespace

SessionFolder::SessionFolder(const QString& base) {
    QDir().mkpath(base);
    // The folders of programs that have gone: their lock is stale (its
    // process is no more), and taking it tells so.
    for (const QString& name : QDir(base).entryList({Prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = base + u'/' + name;
        QLockFile other(folder + u'/' + LockName);
        if (other.tryLock(0)) {
            other.unlock();
            QDir(folder).removeRecursively();
        }
    }
    QTemporaryDir made(base + u'/' + Prefix + QStringLiteral("XXXXXX"));
    if (!made.isValid())
        return;
    auto lock = std::make_unique<QLockFile>(made.path() + u'/' + LockName);
    // A lock never goes stale by its age while this program runs.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return;
    made.setAutoRemove(false);
    m_path = made.path();
    m_lock = std::move(lock);
}

SessionFolder::~SessionFolder() {
    if (m_path.isEmpty())
        return;
    m_lock->unlock();
    QDir(m_path).removeRecursively();
}
