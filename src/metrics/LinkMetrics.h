#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>

// What a monitor has seen since the program started, as Prometheus metrics. Fed by the
// monitor's announcements (bound elsewhere); knows nothing of the monitor itself.
class LinkMetrics {
public:
    // Upper bounds of the round-trip histogram, in seconds (+Inf follows).
    static constexpr std::array<double, 16> kBuckets = {
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
        0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

    explicit LinkMetrics(QString program, QString version);

    void sessionStarted(const QString& target);
    void sessionStopped();
    // time: UTC.
    void echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time);
    // since: the outage's first failed echo; at: its first reply (invalid: now).
    void linkWentDown(const QDateTime& since = {});
    void linkCameUp(const QDateTime& at = {});
    // failureKind: a short fixed word for why a message failed (the alert's own set);
    // channel: empty for the SMS by mail ("mail").
    void alertMessage(bool sent, const QString& failureKind = {}, const QString& channel = {});

    // The exposition as of now (Clock::current()).
    QByteArray exposition() const;

    bool sessionRunning() const { return Running; }
    bool linkUp() const { return Up; }
    double downSeconds() const;

private:
    void endDownTime(const QDateTime& at = {});

    QString Program;
    QString Version;
    QString Target;
    bool Running = false;
    bool Up = true;
    QDateTime DownSince; // valid while down in a running session
    double DownSecondsClosed = 0;

    std::uint64_t EchoesOk = 0;
    std::uint64_t EchoesFailed = 0;
    std::array<std::uint64_t, kBuckets.size()> BucketCounts{};
    std::uint64_t RoundTripSumUs = 0; // whole microseconds: the sum stays exact
    std::uint64_t TransitionsDown = 0;
    std::uint64_t TransitionsUp = 0;
    struct AlertCounts {
        std::uint64_t Sent = 0;
        std::uint64_t Failed = 0;
    };
    // By channel; the mail's always shown, the others once they were used.
    QMap<QString, AlertCounts> Alerts{{QStringLiteral("mail"), {}}};
    QMap<QString, std::uint64_t> AlertFailures; // by kind: a small fixed set of words
    double LastEcho = 0;
};
