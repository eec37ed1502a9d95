// A Live Photo pair is its two files, a clip and a still, and they are
// always one pair's. While a new pair of the same names is made, the earlier
// one waits aside under hidden names beside them; when the new pair is
// whole, the earlier one goes, and otherwise the new files go and the
// earlier pair takes its names again. A program that ended mid-job leaves
// the hidden files, and the next pair of those names puts them back first.
#pragma once

#include <QString>
#include <QStringList>

class EarlierPair {
public:
    // Sets aside what stands at either name, once an earlier program's
    // hidden pair of these names is back. Throws EInOutError when a file
    // cannot be moved; then nothing has moved.
    EarlierPair(const QString& clip, const QString& photo);
    // Puts the earlier pair back, unless the new one was kept.
    ~EarlierPair();
    EarlierPair(const EarlierPair&) = delete;
    EarlierPair& operator=(const EarlierPair&) = delete;

    // The new pair is whole: the earlier one goes.
    void keepNew();
    // The new pair is not: its files go, and the earlier pair is back.
    void restore();

    // The hidden names that files of a pair wait under: ".NAME.quorvane-
    // earlier-PID-COUNT.EXT" beside them, COUNT how many were set aside.
    static QString HiddenName(const QString& file, qint64 pid, int count);

private:
    QStringList m_finals;
    QStringList m_hidden; // for each final name, where its earlier file waits, or ""
    bool m_done = false;
};
