// The player when the media module is missing from the program's folder (a
// broken install): the user is told, once, and nothing else breaks.
#include "TestSupport.h"
#include "gui/Controls/TMediaPlayer.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestNoMedia : public QObject {
    Q_OBJECT
private slots:
    void aMissingMediaModuleIsReportedOnce() {
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/libquorvane_media.so"));
        TMediaPlayer player;
        QSignalSpy errors(&player, &TMediaPlayer::MediaError);
        player.setURL(QStringLiteral("/nowhere/clip.mov"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, Patience);
        QVERIFY2(errors.first().first().toString().contains("libquorvane_media.so was not found"),
                 qPrintable(errors.first().first().toString()));
        // Playing, seeking, stopping and closing do nothing more.
        player.play();
        player.setCurrentPosition(1.5);
        player.pause();
        player.stop();
        player.close();
        QCOMPARE(player.currentPosition(), 0.0);
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 1);
    }
};

QUORVANE_TEST_MAIN(TestNoMedia, QApplication)
#include "tst_nomedia.moc"
