#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <cstdint>
#include <utility>

// The rows the history keeps. Times are UTC milliseconds since the epoch.

// One judged echo.
struct EchoRecord {
    // The status of a reply from the target; any other is why the echo failed.
    static constexpr std::uint32_t kSuccessStatus = 0;
    // The same rule for the queries over the echoes table.
    static constexpr char kSuccessSql[] = "status = 0";

    qint64 TimeMs = 0;
    QString Target; // the monitored address
    std::uint32_t IpStatus = kSuccessStatus;
    qint64 RoundTripUs = 0; // microseconds
    int Ttl = 0;

    bool Success() const { return IpStatus == kSuccessStatus; }
};

// The key of a raw echo row: its time in milliseconds * kScale plus a sequence, so echoes
// written within one millisecond keep their order and a time range is a key range.
namespace EchoKey {
constexpr qint64 kScale = 1000;
constexpr qint64 fromMs(qint64 ms) {
    return ms * kScale;
}
constexpr qint64 toMs(qint64 key) {
    return key / kScale;
}
} // namespace EchoKey

// A link or session change.
// Uplink events are the witnesses' verdict on our own uplink, kept apart from any host's.
enum class LinkEvent : int {
    SessionStarted = 1,
    SessionStopped = 2,
    LinkDown = 3,
    LinkUp = 4,
    UplinkDown = 5,
    UplinkUp = 6,
    // Up but unusable, and usable again: no outage, kept apart from down time.
    LinkDegraded = 7,
    LinkHealthy = 8,
};

struct EventRecord {
    EventRecord() = default;
    EventRecord(qint64 timeMs, LinkEvent kind, QString target, QString reason = {})
        : TimeMs(timeMs), Kind(kind), Target(std::move(target)), Reason(std::move(reason)) {}

    qint64 TimeMs = 0;
    LinkEvent Kind = LinkEvent::SessionStarted;
    QString Target;
    QString Reason; // why a host went down, when known; else empty
};

// One traced path to a target: each hop's answer, hop 1 first.
struct PathHopRecord {
    QString Address;               // empty: no answer
    std::int64_t RoundTripUs = -1; // -1: no answer
};

struct PathRecord {
    qint64 TimeMs = 0;
    QString Target;
    bool Outage = false;  // taken for a suspected outage, else a last good path
    bool Reached = false; // the last hop is the target's reply
    int ChangedAtHop = 0; // a last good path whose routers differ from the one before from here
    QVector<PathHopRecord> Hops;
};

// One alert message's outcome for one recipient (a number, a topic, a chat).
struct AlertRecord {
    qint64 TimeMs = 0;
    QString Number; // the recipient
    bool Sent = false;
    QString Reason = {};  // why it failed; empty when sent
    QString Channel = {}; // empty: the SMS by mail ("mail")
};
