#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

bool DesktopNotifier::SessionBusConfigured() {
    // Without an address libdbus may try to autolaunch a bus (and block while it does).
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
}

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!SessionBusConfigured())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    call << QLatin1String(kAppName) << uint(0) << QLatin1String(kIcon) << summary << body
         << QStringList() << QVariantMap() << int(-1);
    // No reply is awaited: a missing service only makes the bus answer with an error nobody
    // reads.
    bus.asyncCall(call);
}
