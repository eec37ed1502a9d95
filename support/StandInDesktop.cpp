#include "StandInDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

namespace {
const QString Connection = QStringLiteral("quorvane-stand-in-desktop");
const QString FileManagerName = QStringLiteral("org.freedesktop.FileManager1");
const QString NotificationsName = QStringLiteral("org.freedesktop.Notifications");

QDBusConnection Bus() {
    return QDBusConnection(Connection);
}

// Safe to repeat in either direction: what is already in the wanted state counts as success. The
// object path is the name with slashes, so org.freedesktop.Notifications is served at
// /org/freedesktop/Notifications.
bool Offer(const QString& name, QObject* object, bool offered) {
    QString path = u'/' + name;
    path.replace(u'.', u'/');
    QDBusConnection bus = Bus();
    if (!offered) {
        bus.unregisterObject(path);
        return !bus.interface()->isServiceRegistered(name) || bus.unregisterService(name);
    }
    // The object goes up before the name, so a client that sees the name finds something to call.
    if (!bus.objectRegisteredAt(path) && !bus.registerObject(path, object, QDBusConnection::ExportAllSlots))
        return false;
    return bus.interface()->isServiceRegistered(name) || bus.registerService(name);
}
} // namespace

void StandInFileManager::ShowItems(const QStringList& uris, const QString&) {
    m_desktop.shownItems << uris;
}

QStringList StandInNotifications::GetCapabilities() {
    ++m_desktop.capabilityQueries;
    return m_desktop.capabilities;
}

uint StandInNotifications::Notify(const QString& appName, uint, const QString& appIcon,
                                  const QString& summary, const QString& body, const QStringList&,
                                  const QVariantMap& hints, int) {
    m_desktop.notifications << StandInDesktop::Notification{appName, appIcon, summary, body, hints};
    // The list has just grown, so ids start at 1. The id to replace is ignored: a replacement is
    // recorded as one more notification.
    return uint(m_desktop.notifications.size());
}

bool StandInDesktop::startBus() {
    // A bus of its own kind: no service folders, so nothing is activated.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // unix:dir lets the daemon choose a socket name inside the temporary folder, which is why its
    // address has to be read back below.
    file.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.path())
            .toUtf8());
    file.close();
    // Without forking the daemon stays this QProcess's child, so stop() can kill it. The address
    // goes to descriptor 1, the output read next.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted())
        return false;
    // Output may arrive in pieces, so this waits for a full line. It fails if the daemon ends
    // first.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(-1))
            return false;
    }
    const QByteArray address = m_daemon.readLine().trimmed();
    // Programs started after this inherit the address as well.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    m_address = QString::fromUtf8(address);
    return true;
}

bool StandInDesktop::serve() {
    return QDBusConnection::connectToBus(m_address, Connection).isConnected();
}

// Disconnects while the bus still runs, then waits after the kill so that the QProcess is not
// destroyed with a live child.
void StandInDesktop::stop() {
    QDBusConnection::disconnectFromBus(Connection);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

bool StandInDesktop::offerFileManager(bool offered) {
    return Offer(FileManagerName, &m_fileManager, offered);
}

bool StandInDesktop::offerNotifications(bool offered) {
    return Offer(NotificationsName, &m_notifications, offered);
}
