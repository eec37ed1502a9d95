// A Live Photo pair is one group of files, a clip and a still and the
// Motion Photo made of them, and they are always one pair's. While a new
// pair of the same names is made, the earlier group waits aside under hidden
// names beside them; when the new pair is whole, the earlier group goes, and
// otherwise the new files go and the earlier group takes its names again. A
// program that ended mid-job leaves the hidden files; they are put right
// when the program starts and before any job in their folder: the earlier
// group is back, unless the new pair is whole, and then it goes.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class EarlierPair {
public:
    // Sets aside what stands at either name, once an earlier program's
    // hidden pair of these names is back. Throws EInOutError when a file
    // cannot be moved; then nothing has moved.
    // motion: the Motion Photo's name, "" when the job makes none.
    EarlierPair(const QString& clip, const QString& photo, const QString& motion = QString());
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

    // Puts right what programs that are gone left hidden in a folder, every
    // group of any names: a group whose new pair was made whole (its clip
    // and still both written after the group was set aside) goes; any other
    // takes its names again, over what its job left unfinished, a group
    // half set aside included. A group whose program still runs is left.
    static void RecoverFolder(const QString& folder);

    // Called after each rename or removal, for a test that stops the
    // program there; nothing by default.
    static std::function<void()> afterEachStep;

private:
    QStringList m_finals;
    QStringList m_hidden; // for each final name, where its earlier file waits, or ""
    bool m_done = false;
};
