// A private session bus for one test program, with stand-ins for the desktop's
// file manager and notification service that record what they are asked.
// Nothing of the machine's own desktop is reached, and nothing is started by
// activation.
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class StandInDesktop;

class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit StandInFileManager(StandInDesktop& desktop) : m_desktop(desktop) {}
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    StandInDesktop& m_desktop;
};

class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit StandInNotifications(StandInDesktop& desktop) : m_desktop(desktop) {}
public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);

private:
    StandInDesktop& m_desktop;
};

class StandInDesktop {
public:
    struct Notification {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // Starts the bus and makes it this process's session bus: call it before
    // anything in the process uses the session bus, before the application
    // object is made.
    bool startBus();
    // Joins the bus to serve, once the application object is there.
    bool serve();
    // Leaves the bus and ends it, while the application object is still there.
    void stop();

    // Takes or gives up each service's name on the bus.
    bool offerFileManager(bool offered);
    bool offerNotifications(bool offered);

    // How often the notification service was asked what it can do: once
    // before each notification.
    int capabilityQueries = 0;
    // Each ShowItems call's file addresses.
    QList<QStringList> shownItems;
    QList<Notification> notifications;
    // What the notification service says it can do.
    QStringList capabilities{QStringLiteral("body")};

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    StandInFileManager m_fileManager{*this};
    StandInNotifications m_notifications{*this};
};
