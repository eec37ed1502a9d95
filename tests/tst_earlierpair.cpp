// A Live Photo pair's group (clip, still and Motion Photo) set aside while a
// new pair of its names is made, and put right after the program died at
// any step of the job, or after the folder was made read-only after any of
// its tasks: the folder then holds the whole earlier group or the whole new
// pair, byte for byte, and nothing hidden.
#include "TestSupport.h"
#include "core/EarlierPair.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Who the job runs as: a user for whom a read-only folder is read-only,
// which root is not.
constexpr uid_t Nobody = 65534;

QMap<QString, QByteArray> Contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files[name] = ReadAll(folder + u'/' + name);
    return files;
}

QString Describe(const QMap<QString, QByteArray>& files) {
    QStringList parts;
    for (auto it = files.begin(); it != files.end(); ++it)
        parts << it.key() + ": " + QString::fromUtf8(it.value());
    return parts.join("; ");
}

// One task of the job as the converter does it: written under a new name
// beside the file, then renamed over it; false when the folder refuses. A
// task takes longer than the file clock's tick: its file is dated a second on.
bool Commit(const QString& file, const QByteArray& bytes) {
    const QString temp = QFileInfo(file).path() + "/." + QFileInfo(file).fileName() + ".writing";
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        return false;
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 1;
    times[1] = times[0];
    ::futimens(out.handle(), times);
    out.close();
    const bool renamed =
        std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) == 0;
    if (EarlierPair::afterEachStep)
        EarlierPair::afterEachStep();
    return renamed;
}

} // namespace

class TestEarlierPair : public QObject {
    Q_OBJECT

private slots:
    void everyStepLeavesOneWholeGroup_data() {
        QTest::addColumn<bool>("motion");  // the job (and the earlier group) with a Motion Photo
        QTest::addColumn<int>("readOnly"); // after which task the folder is made read-only; 0: never
        for (const bool motion : {false, true}) {
            for (int task = 0; task <= (motion ? 3 : 2); ++task)
                QTest::addRow("%s, read-only %s", motion ? "with the Motion Photo" : "the pair alone",
                              task == 0 ? "never" : qPrintable("after task " + QString::number(task)))
                    << motion << task;
        }
    }
    void everyStepLeavesOneWholeGroup() {
        QFETCH(bool, motion);
        QFETCH(int, readOnly);
        QTemporaryDir dir;
        const QString folder = dir.filePath("pairs");
        QVERIFY(QDir().mkpath(folder));
        const QString clip = folder + "/ouput.mov", photo = folder + "/ouput.jpg",
                      motionPhoto = folder + "/ouput.MP.jpg";
        const bool root = ::geteuid() == 0;
        if (root && readOnly > 0)
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 &&
                    ::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) == 0);

        // The walk ends at the first stop past the job's last step.
        bool finished = false;
        for (int stop = 1; !finished; ++stop) {
            QVERIFY2(stop < 40, "the job never ends");
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QFile::remove(folder + u'/' + name);
            QMap<QString, QByteArray> earlier = {{"ouput.mov", "earlier clip"},
                                                 {"ouput.jpg", "earlier still"}};
            if (motion)
                earlier["ouput.MP.jpg"] = "earlier Motion Photo";
            for (auto it = earlier.begin(); it != earlier.end(); ++it)
                WriteAll(folder + u'/' + it.key(), it.value());

            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                if (root && readOnly > 0 && ::setuid(Nobody) != 0)
                    ::_exit(3);
                int steps = 0;
                EarlierPair::afterEachStep = [&] {
                    if (++steps == stop)
                        ::raise(SIGKILL);
                };
                const auto task = [&](int n, const QString& file, const QByteArray& bytes) {
                    const bool done = Commit(file, bytes);
                    if (n == readOnly)
                        ::chmod(QFile::encodeName(folder).constData(), 0555);
                    return done;
                };
                try {
                    EarlierPair group(clip, photo, motion ? motionPhoto : QString());
                    const bool pair = task(1, clip, "new clip") && task(2, photo, "new still");
                    if (pair && motion)
                        task(3, motionPhoto, "new Motion Photo");
                    if (pair)
                        group.keepNew();
                    else
                        group.restore();
                } catch (...) {
                    ::_exit(4);
                }
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(!WIFEXITED(status) || WEXITSTATUS(status) == 0);
            finished = WIFEXITED(status);
            // The program starts again, in a folder it may write.
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            EarlierPair::RecoverFolder(folder);

            const QMap<QString, QByteArray> now = Contents(folder);
            QMap<QString, QByteArray> pairAlone = {{"ouput.mov", "new clip"}, {"ouput.jpg", "new still"}};
            QMap<QString, QByteArray> whole = pairAlone;
            whole["ouput.MP.jpg"] = "new Motion Photo";
            const QString at = QStringLiteral("stopped at step %1: ").arg(stop);
            QVERIFY2(now == earlier || now == pairAlone || (motion && now == whole),
                     qPrintable(at + Describe(now)));
            // A job that ran to its end made what its folder allowed.
            if (finished)
                QCOMPARE(now, readOnly == 1 ? earlier : readOnly == 2 || !motion ? pairAlone : whole);
        }
    }

    // A group whose program still runs is its own: nothing of it moves.
    void aRunningProgramsGroupIsLeft() {
        QTemporaryDir dir;
        const QString hidden = EarlierPair::HiddenName(dir.filePath("ouput.mov"), ::getppid(), 2);
        WriteAll(hidden, "set aside by a program at work");
        EarlierPair::RecoverFolder(dir.path());
        QCOMPARE(ReadAll(hidden), QByteArray("set aside by a program at work"));
        QVERIFY(!QFile::exists(dir.filePath("ouput.mov")));
    }
};

QTEST_GUILESS_MAIN(TestEarlierPair)
#include "tst_earlierpair.moc"
