#include "core/EarlierPair.h"

#include "core/Basic/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

std::function<void()> EarlierPair::afterEachStep;

namespace {

bool Exists(const QString& path) {
    return QFileInfo(path).isFile() || QFileInfo(path).isSymLink();
}

void Stepped() {
    if (EarlierPair::afterEachStep)
        EarlierPair::afterEachStep();
}

// Replaces to with from in one step, as the file system renames.
bool Rename(const QString& from, const QString& to) {
    const bool renamed =
        std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    Stepped();
    return renamed;
}

bool Remove(const QString& path) {
    const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
    Stepped();
    return removed;
}

bool Running(qint64 pid) {
    return pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// A file's time of last change to its contents, or of its entry (a rename),
// in nanoseconds; -1 when it is not there.
qint64 Nanoseconds(const QString& path, bool entry) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    const struct timespec& t = entry ? st.st_ctim : st.st_mtim;
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A group set aside by one program: its files, each with the name it takes
// again, and the pair's names the group stands for.
struct Group {
    QStringList hidden;
    QStringList finals;
    QString clip;
    QString photo;
};

// The hidden groups in a folder of programs that are gone, by program, size
// and pair: ".NAME.quorvane-earlier-PID-COUNT.EXT", the Motion Photo's
// NAME the pair's with ".MP".
QList<Group> GroupsLeftIn(const QString& folder) {
    static const QRegularExpression name(
        QStringLiteral("^\\.(.+)\\.quorvane-earlier-(\\d+)-([123])\\.([^./]+)$"));
    QHash<QString, Group> groups;
    QStringList order;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch() || Running(m.captured(2).toLongLong()))
            continue;
        QString base = m.captured(1);
        if (base.endsWith(QStringLiteral(".MP")))
            base.chop(3);
        const QString key = m.captured(2) + u'/' + m.captured(3) + u'/' + base;
        if (!groups.contains(key))
            order << key;
        Group& group = groups[key];
        group.hidden << folder + u'/' + entry;
        group.finals << folder + u'/' + m.captured(1) + u'.' + m.captured(4);
        group.clip = folder + u'/' + base + QStringLiteral(".mov");
        group.photo = folder + u'/' + base + QStringLiteral(".jpg");
    }
    QList<Group> found;
    for (const QString& key : order)
        found << groups[key];
    return found;
}

void Recover(const Group& group) {
    // When the group was set aside: its files' entries changed then.
    qint64 setAside = -1;
    for (const QString& hidden : group.hidden) {
        const qint64 at = Nanoseconds(hidden, true);
        setAside = setAside < 0 ? at : qMin(setAside, at);
    }
    // File times come from a clock that ticks every few milliseconds: only
    // a later tick tells a file written after the group was set aside, and
    // a file of the same tick is taken for one that may be either.
    const auto after = [&](const QString& path) { return Nanoseconds(path, false) > setAside; };
    const auto notBefore = [&](const QString& path) { return Nanoseconds(path, false) >= setAside; };
    // The new pair was made whole before its program went: it stays, and
    // the earlier group goes, as its program was about to do.
    const bool newPairWhole = after(group.clip) && after(group.photo);
    for (qsizetype i = 0; i < group.hidden.size(); ++i) {
        const QString& final = group.finals[i];
        if (!newPairWhole && (!Exists(final) || notBefore(final)))
            Rename(group.hidden[i], final);
        else
            Remove(group.hidden[i]);
    }
}

} // namespace

void EarlierPair::RecoverFolder(const QString& folder) {
    for (const Group& group : GroupsLeftIn(folder))
        Recover(group);
}

QString EarlierPair::HiddenName(const QString& file, qint64 pid, int count) {
    const QFileInfo info(file);
    return info.path() + QStringLiteral("/.%1.quorvane-earlier-%2-%3.%4")
                             .arg(info.completeBaseName())
                             .arg(pid)
                             .arg(count)
                             .arg(info.suffix());
}

EarlierPair::EarlierPair(const QString& clip, const QString& photo, const QString& motion)
    : m_finals{clip, photo} {
    if (!motion.isEmpty())
        m_finals << motion;
    RecoverFolder(QFileInfo(clip).path());
    int count = 0;
    for (const QString& final : m_finals)
        count += Exists(final) ? 1 : 0;
    for (const QString& final : m_finals) {
        if (!Exists(final)) {
            m_hidden << QString();
            continue;
        }
        const QString hidden = HiddenName(final, ::getpid(), count);
        if (!Rename(final, hidden)) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            // What has moved goes back; nothing else is touched.
            for (qsizetype i = 0; i < m_hidden.size(); ++i) {
                if (!m_hidden[i].isEmpty())
                    Rename(m_hidden[i], m_finals[i]);
            }
            m_done = true;
            throw EInOutError(
                QCoreApplication::translate("EarlierPair", "Cannot set aside the earlier %1: %2")
                    .arg(final, why));
        }
        m_hidden << hidden;
    }
}

EarlierPair::~EarlierPair() {
    if (!m_done)
        restore();
}

void EarlierPair::keepNew() {
    // What cannot be removed now (a folder made read-only), or is left by a
    // program that ends on the way, goes when the folder is put right: the
    // new pair is whole, and newer than the group.
    for (const QString& hidden : m_hidden) {
        if (!hidden.isEmpty())
            Remove(hidden);
    }
    m_done = true;
}

void EarlierPair::restore() {
    for (qsizetype i = 0; i < m_finals.size(); ++i) {
        if (i < m_hidden.size() && !m_hidden[i].isEmpty())
            Rename(m_hidden[i], m_finals[i]);
        else if (Exists(m_finals[i]))
            Remove(m_finals[i]);
    }
    m_done = true;
}
