#pragma once

#include <QSet>
#include <QString>

#include <functional>

class DesktopNotifier;
struct AlertOutcome;

// Tells the user at once when alerting fails, not only in a list that scrolls away: a desktop
// notification naming the host the alert was for, the number or recipient and the reason, and
// a note in the tray tooltip saying that the last alert failed (the tray keeps it until the
// next link change sets the tooltip anew). With notifications on, each host's link DOWN and
// its following link UP are announced too.
class AlertNotices {
public:
    struct Sinks {
        std::function<void(const QString& note)> setTrayNote;
    };

    AlertNotices(DesktopNotifier& notifier, Sinks sinks);

    void SetDesktopNotifications(bool on) { FDesktop = on; }

    void LinkWentDown(const QString& target);
    void LinkCameUp(const QString& target);
    // A number's SMS by mail.
    void MessageResult(const AlertOutcome& outcome);
    // The same for a message of another channel (ntfy, webhook, ...).
    void ChannelResult(const AlertOutcome& outcome);

private:
    DesktopNotifier& Notifier;
    Sinks Out;
    bool FDesktop = true;
    // The hosts whose DOWN was announced: only their return is news.
    QSet<QString> FDownAnnounced;
};
