#include "gui/Platform/Desktop.h"

#include "core/Platform/Dialogs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

namespace {

QDBusMessage MethodCall(const QString& service, const QString& method) {
    QString path = u'/' + service;
    path.replace(u'.', u'/');
    return QDBusMessage::createMethodCall(service, path, service, method);
}

// Sends the call and hands its answer, or the error, to done on the event loop.
void CallThen(const QDBusMessage& call, const std::function<void(const QDBusMessage&)>& done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(call.createErrorReply(QDBusError::Disconnected, bus.lastError().message()));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

} // namespace

void ShowItemsSelected(const QStringList& files, const std::function<void()>& orElse) {
    QStringList uris;
    for (const QString& file : files)
        uris << QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded());
    QDBusMessage call =
        MethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    CallThen(call, [orElse](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
        // A file manager that is slow to start may still show the files: a
        // second window with the folder would be one too many.
        const QString error = reply.errorName();
        if (error == QDBusError::errorString(QDBusError::NoReply) ||
            error == QDBusError::errorString(QDBusError::Timeout))
            return;
        orElse();
    });
}

void NotifyDesktop(const QString& summary, const QString& body) {
    // A server that reads markup would take a '<' or '&' in a file name for it.
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    CallThen(MethodCall(service, QStringLiteral("GetCapabilities")), [=](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        const bool markup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
        const QString id = QGuiApplication::desktopFileName();
        QDBusMessage notify = MethodCall(service, QStringLiteral("Notify"));
        notify << DialogCaption() << uint(0) << id << summary << (markup ? body.toHtmlEscaped() : body)
               << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), id}} << int(-1);
        QDBusConnection::sessionBus().send(notify);
    });
}
