#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

// The rows the history keeps. Times are UTC milliseconds since the epoch.

// One judged echo.
struct EchoRecord {
    qint64 TimeMs = 0;
    QString Target;             // the monitored address
    std::uint32_t IpStatus = 0; // 0 for a reply from the target, else why it failed
    qint64 RoundTripUs = 0;     // microseconds
    int Ttl = 0;

    bool Success() const { return IpStatus == 0; }
};

// A link or session change.
enum class LinkEvent : int { SessionStarted = 1, SessionStopped = 2, LinkDown = 3, LinkUp = 4 };

struct EventRecord {
    qint64 TimeMs = 0;
    LinkEvent Kind = LinkEvent::SessionStarted;
    QString Target;
};

// One alert message's outcome for one recipient (a number, a topic, a chat).
struct AlertRecord {
    qint64 TimeMs = 0;
    QString Number; // the recipient
    bool Sent = false;
    QString Reason = {};  // why it failed; empty when sent
    QString Channel = {}; // empty: the SMS by mail ("mail")
};
