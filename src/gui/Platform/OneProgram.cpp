/*
 * Passes file lists between two runs of the program over the session bus. HandedOver is the
 * sending side and Serve the receiving one; both derive name and path from AppId, so they meet.
 * HandedOver has to come before Serve, after which the registered name would be this process's
 * own.
 */
#include "gui/Platform/OneProgram.h"

#include "gui/AppIcon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// How long a program waits for the first one's answer before it opens a
// window of its own.
constexpr int AnswerMs = 5000;

} // namespace

void OneProgramService::Open(const QStringList& files) {
    m_open(files);
}

namespace OneProgram {

QString ServiceName() {
    return QString::fromLatin1(AppId);
}

QString ObjectPath() {
    // Dots become slashes: "example.quorvane.Quorvane" gives "/example/quorvane/Quorvane".
    return QStringLiteral("/") + ServiceName().replace(u'.', u'/');
}

bool HandedOver(const QStringList& files) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> served = bus.interface()->isServiceRegistered(ServiceName());
    if (!served.isValid() || !served.value())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName(), ObjectPath(), ServiceName(), QStringLiteral("Open"));
    call << files;
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerMs);
    // An error reply, which a timeout also yields, counts as not handed over.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool Serve(std::function<void(const QStringList&)> open) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto* service = new OneProgramService(std::move(open), QCoreApplication::instance());
    // The object goes up before the name, so whoever sees the name finds Open already there.
    if (!bus.registerObject(ObjectPath(), service, QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(ServiceName())) {
        // A name already taken leaves the object registered, so it is withdrawn before its
        // deletion.
        bus.unregisterObject(ObjectPath());
        delete service;
        return false;
    }
    return true;
}

} // namespace OneProgram
