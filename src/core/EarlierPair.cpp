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

#include <unistd.h>

namespace {

bool Exists(const QString& path) {
    return QFileInfo(path).isFile() || QFileInfo(path).isSymLink();
}

// Replaces to with from in one step, as the file system renames.
bool Rename(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool Running(qint64 pid) {
    return pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Puts back the hidden pairs of these names that a program which is gone
// left: a group that is whole takes its names again, over whatever its job
// left there unfinished; a group short of files is what was left of one
// that was being removed, and goes.
void RecoverLeftPairs(const QStringList& finals) {
    struct Group {
        int count = 0;
        QStringList hidden;
        QStringList finals;
    };
    QHash<qint64, Group> groups;
    for (const QString& final : finals) {
        const QFileInfo info(final);
        const QString pattern = QStringLiteral("^\\.%1\\.quorvane-earlier-(\\d+)-([12])\\.%2$")
                                    .arg(QRegularExpression::escape(info.completeBaseName()),
                                         QRegularExpression::escape(info.suffix()));
        const QRegularExpression name(pattern);
        for (const QString& entry : QDir(info.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QRegularExpressionMatch m = name.match(entry);
            if (!m.hasMatch() || Running(m.captured(1).toLongLong()))
                continue;
            Group& group = groups[m.captured(1).toLongLong()];
            group.count = m.captured(2).toInt();
            group.hidden << info.path() + u'/' + entry;
            group.finals << final;
        }
    }
    for (const Group& group : groups) {
        const bool whole = group.hidden.size() == group.count;
        for (qsizetype i = 0; i < group.hidden.size(); ++i) {
            if (whole)
                Rename(group.hidden[i], group.finals[i]);
            else
                QFile::remove(group.hidden[i]);
        }
    }
}

} // namespace

QString EarlierPair::HiddenName(const QString& file, qint64 pid, int count) {
    const QFileInfo info(file);
    return info.path() + QStringLiteral("/.%1.quorvane-earlier-%2-%3.%4")
                             .arg(info.completeBaseName())
                             .arg(pid)
                             .arg(count)
                             .arg(info.suffix());
}

EarlierPair::EarlierPair(const QString& clip, const QString& photo) : m_finals{clip, photo} {
    RecoverLeftPairs(m_finals);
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
    // Should the program end between the two, the one left is short of its
    // group, and the next pair of these names removes it.
    for (const QString& hidden : m_hidden) {
        if (!hidden.isEmpty())
            QFile::remove(hidden);
    }
    m_done = true;
}

void EarlierPair::restore() {
    for (qsizetype i = 0; i < m_finals.size(); ++i) {
        if (i < m_hidden.size() && !m_hidden[i].isEmpty())
            Rename(m_hidden[i], m_finals[i]);
        else
            QFile::remove(m_finals[i]);
    }
    m_done = true;
}
