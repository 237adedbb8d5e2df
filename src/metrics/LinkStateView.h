#pragma once

#include <QString>
#include <QVector>
#include <optional>

// A traced path as the page and /api/status show it: each hop's address and round trip, "" and
// none for a hop that did not answer (quiet when a later one did).
struct PathStatus {
    struct Hop {
        QString Address;
        std::optional<double> RoundTripMs;
        bool Quiet = false;
    };
    qint64 TakenMs = 0; // UTC ms
    QVector<Hop> Hops;  // hop 1 first
    bool Reached = false;
};

// What the monitor knows of one watched host right now, as the status page shows it.
struct TargetStatus {
    // Degraded: it answers, but too much is lost or too slow to be of use.
    enum class State { Unknown, Up, Down, Degraded };

    QString Host;
    State St = State::Unknown;
    // UTC ms: when the present state began, as the echoes show it, the same for every host and
    // the uplink: DOWN from the first failed echo of the run that brought it down (the uplink:
    // from the last of its witnesses' such echoes), UP from the reply that ended the outage or
    // reported the first UP (the uplink: its first witness's reply), DEGRADED from the echo
    // where it was judged so, unknown from the session's start.
    std::optional<qint64> SinceMs;
    std::optional<double> RoundTripMs; // the last reply's
    QString Reason;                    // why it is down, when the program knows (a name unresolved)
    // The last good path and the one at the outage, where they were traced.
    std::optional<PathStatus> LastGoodPath = std::nullopt;
    std::optional<PathStatus> OutagePath = std::nullopt;
    std::optional<qint64> LastReplyMs = std::nullopt; // UTC ms: when the last reply came
    // Alerts held (a maintenance window or a silence): until when (UTC ms) and by which window
    // (empty: a silence). Shown only while HoldsShown (some window or silence is set).
    bool HoldsShown = false;
    std::optional<qint64> SilencedUntilMs = std::nullopt;
    QString SilencedBy = {};

    // The state's name in the JSON and the page's class: "up", "down", "degraded" or "unknown".
    static const char* stateName(State s) {
        switch (s) {
        case State::Up:
            return "up";
        case State::Down:
            return "down";
        case State::Degraded:
            return "degraded";
        default:
            return "unknown";
        }
    }
};

// The page reads the monitor's state through this alone, so whoever owns the session wires it
// in one place.
class LinkStateView {
public:
    virtual ~LinkStateView() = default;
    virtual QVector<TargetStatus> targets() const = 0;
    // The host that tells whether our own uplink works, when one is watched.
    virtual std::optional<TargetStatus> uplink() const { return std::nullopt; }
};
