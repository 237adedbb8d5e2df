#pragma once

#include <QString>

#include <functional>

class DesktopNotifier;
struct AlertOutcome;

// Tells the user at once when alerting fails, not only in a list that scrolls away: a desktop
// notification naming the number and the reason, and a note in the tray tooltip saying that the
// last alert failed (the tray keeps it until the next link change sets the tooltip anew). With
// notifications on, link DOWN and the following link UP are announced too.
class AlertNotices {
public:
    struct Sinks {
        std::function<void(const QString& note)> setTrayNote;
    };

    AlertNotices(DesktopNotifier& notifier, Sinks sinks);

    void SetDesktopNotifications(bool on) { FDesktop = on; }

    void LinkWentDown(const QString& target);
    void LinkCameUp(const QString& target);
    void MessageResult(const QString& number, bool sent, const QString& reason);
    // The same for a message of another channel (ntfy, webhook, ...).
    void ChannelResult(const AlertOutcome& outcome);

private:
    DesktopNotifier& Notifier;
    Sinks Out;
    bool FDesktop = true;
    bool FDownAnnounced = false;
};
