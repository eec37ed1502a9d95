// The program's windows in a Wayland session, run by wayland_test.sh under a
// headless weston: natively, not through XWayland, under the app id of its
// desktop entry, each window shown: the main window, the About window and a
// message box.
#include "TestSupport.h"
#include "core/Platform/Dialogs.h"
#include "core/UnitBasic.h"
#include "core/UnitBasicLib.h"
#include "gui/AppIcon.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/UnitMain.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Waits, inside the modal loop that opens next, for its window to be shown
// by the compositor; then closes it. What was shown: its title, or "".
void CloseWhenShown(QString& shownTitle) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &shownTitle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        shownTitle = modal->windowTitle();
        poll->stop();
        poll->deleteLater();
        modal->close();
    });
    poll->start();
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
        QVERIFY(QDir().mkpath(dir.filePath("appdata")));
        AppPath = BinDir();
        SoftwareName = QStringLiteral("Quorvane");
    }

    void runsNativelyUnderItsAppId() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QCOMPARE(QGuiApplication::desktopFileName(), QString::fromLatin1(AppId));
    }

    void windowsAreShown() {
        ProgramWindows windows;
        TFormMain& form = windows.main();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane"));

        QString about;
        CloseWhenShown(about);
        form.About1Click();
        QVERIFY(!about.isEmpty());

        QString message;
        CloseWhenShown(message);
        Dialogs().showMessage(QStringLiteral("A message in a Wayland session"));
        QCOMPARE(message, ApplicationTitle);
    }
};

QUORVANE_TEST_MAIN(TestWayland, TApplication)
#include "tst_wayland.moc"
