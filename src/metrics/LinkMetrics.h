#pragma once

#include "metrics/TargetSeries.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What a monitor has seen since the program started, as Prometheus metrics. Fed by the
// monitor's announcements (bound elsewhere); knows nothing of the monitor itself. Every
// per-target series carries a `target` label: the main host's address, or an extra target's
// host as configured.
class LinkMetrics {
public:
    // Upper bounds of the round-trip histogram, in seconds (+Inf follows).
    static constexpr auto kBuckets = TargetSeries::kBuckets;
    // A host is at most this long (a DNS name's limit); a longer label value is cut there.
    static constexpr int kMaxTargetChars = 253;

    explicit LinkMetrics(QString program, QString version);

    // The main host.
    void sessionStarted(const QString& target);
    void sessionStopped();
    // time: UTC.
    void echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time);
    // since: the outage's first failed echo; at: its first reply (invalid: now).
    void linkWentDown(const QDateTime& since = {});
    void linkCameUp(const QDateTime& at = {});

    // The extra targets, in their configured order, as their watches start: series of hosts
    // no longer listed go, the others start up, as the main host's do at a session's start.
    // They are watched while a session runs.
    void setExtraTargets(const QStringList& hosts);
    void targetEchoJudged(const QString& host, bool success, std::int64_t roundTripUs,
                          const QDateTime& time);
    // since, at: as for the main host; without them the outage runs from the first failed echo
    // seen to the reply that ended it.
    void targetWentDown(const QString& host, const QDateTime& since = {});
    void targetCameUp(const QString& host, const QDateTime& at = {});
    // The hosts judged for DEGRADED (their series only), and a host's state by that rule.
    void setDegradedHosts(const QStringList& hosts);
    void setDegraded(const QString& host, bool degraded);
    // Whether maintenance windows or silences are set (the family is shown only then), and the
    // hosts whose alerts are held now ("*": every host).
    void setSilenced(bool inUse, const QStringList& held) {
        SilencedInUse = inUse;
        Silenced = held;
    }
    // One echo of a host judged by the fast rule (the main host or an extra target), for its
    // loss runs: lost, answered, or answered after it was counted lost.
    enum class RunEcho { Lost, Answered, AnsweredLate };
    void lossRunEcho(const QString& host, RunEcho echo);
    // Whether any witness answers; none while no witness is set.
    void setUplink(std::optional<bool> up);
    // Replies the kernel dropped for a full receive queue, since the start.
    void setRepliesDropped(std::uint64_t total) { RepliesDropped = total; }

    // failureKind: why a message failed, one of FailureKinds (another word, or none, counts as
    // "unknown"); channel: empty for the SMS by mail ("mail").
    void alertMessage(bool sent, const QString& failureKind = {}, const QString& channel = {});

    // The exposition as of now (Clock::current()).
    QByteArray exposition() const;

    bool sessionRunning() const { return Running; }
    bool linkUp() const;
    double downSeconds() const; // the main host's

private:
    TargetSeries* extra(const QString& host);
    QStringList order() const; // main first, then the extras not the main host
    void dropUnlisted();

    QString Program;
    QString Version;
    QString Main;
    bool Running = false;
    QStringList Extras;
    QHash<QString, TargetSeries> Series;
    std::optional<bool> Uplink;
    QMap<QString, bool> Degraded; // by host, in the exposition's order of hosts
    bool SilencedInUse = false;
    QStringList Silenced;
    std::uint64_t RepliesDropped = 0;

    struct AlertCounts {
        std::uint64_t Sent = 0;
        std::uint64_t Failed = 0;
    };
    // By channel; the mail's always shown, the others once they were used.
    QMap<QString, AlertCounts> Alerts{{QStringLiteral("mail"), {}}};
    QMap<QString, std::uint64_t> AlertFailures; // by kind: FailureKinds' closed list
};
