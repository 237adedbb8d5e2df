#pragma once

#include <QObject>
#include <QString>

// Desktop notifications through the freedesktop service (org.freedesktop.Notifications) on
// the session bus. Sending never waits for the answer; without a session bus or a service,
// nothing is shown and nothing fails.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";
    static constexpr char kAppName[] = "Netvigil";
    static constexpr char kIcon[] = "netvigil";

    explicit DesktopNotifier(QObject* parent = nullptr);

    virtual void Notify(const QString& summary, const QString& body);

    // Whether a session bus can be reached without starting one (no autolaunch).
    static bool SessionBusConfigured();
};
