#include "metrics/LinkMetrics.h"

#include "metrics/ExpositionWriter.h"
#include "metrics/MetricsTexts.h"
#include "platform/Clock.h"

#include <algorithm>
#include <utility>

namespace T = MetricsTexts;

LinkMetrics::LinkMetrics(QString program, QString version)
    : Program(std::move(program)), Version(std::move(version)) {}

void LinkMetrics::sessionStarted(const QString& target) {
    endDownTime();
    Target = target;
    Running = true;
    Up = true; // as the session starts: up, with the first check pending
}

void LinkMetrics::sessionStopped() {
    endDownTime();
    Running = false;
    Up = true;
}

void LinkMetrics::echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time) {
    LastEcho = static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
    if (!success) {
        ++EchoesFailed;
        return;
    }
    ++EchoesOk;
    const std::uint64_t us = std::uint64_t(std::max<std::int64_t>(roundTripUs, 0));
    const double seconds = double(us) / 1e6;
    RoundTripSumUs += us;
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++BucketCounts[i];
}

void LinkMetrics::linkWentDown(const QDateTime& since) {
    if (!Up)
        return;
    ++TransitionsDown;
    Up = false;
    const QDateTime now = Clock::current().now();
    DownSince = since.isValid() && since < now ? since : now;
}

void LinkMetrics::linkCameUp(const QDateTime& at) {
    // The session's first report of the link (up, as assumed at its start) is no change.
    if (Up)
        return;
    ++TransitionsUp;
    endDownTime(at);
    Up = true;
}

void LinkMetrics::alertMessage(bool sent, const QString& failureKind, const QString& channel) {
    AlertCounts& c = Alerts[channel.isEmpty() ? QStringLiteral("mail") : channel];
    ++(sent ? c.Sent : c.Failed);
    if (!sent)
        ++AlertFailures[failureKind.isEmpty() ? QStringLiteral("unknown") : failureKind];
}

void LinkMetrics::endDownTime(const QDateTime& at) {
    const QDateTime end = at.isValid() ? at : Clock::current().now();
    if (DownSince.isValid())
        DownSecondsClosed += qMax<qint64>(0, DownSince.msecsTo(end)) / 1000.0;
    DownSince = QDateTime();
}

double LinkMetrics::downSeconds() const {
    double open = 0;
    if (DownSince.isValid())
        open = qMax<qint64>(0, DownSince.msecsTo(Clock::current().now())) / 1000.0;
    return DownSecondsClosed + open;
}

QByteArray LinkMetrics::exposition() const {
    using MetricType = ExpositionWriter::MetricType;
    ExpositionWriter w;
    w.family(T::kLinkUp, MetricType::Gauge, T::kLinkUpHelp);
    if (Running)
        w.sample(T::kLinkUp, Up ? 1 : 0, {{"target", Target}});

    w.family(T::kEchoes, MetricType::Counter, T::kEchoesHelp);
    w.sample(T::kEchoes, static_cast<double>(EchoesOk), {{"result", QStringLiteral("success")}});
    w.sample(T::kEchoes, static_cast<double>(EchoesFailed),
             {{"result", QStringLiteral("failure")}});

    w.histogram(T::kRoundTrip, T::kRoundTripHelp, kBuckets, BucketCounts, EchoesOk,
                static_cast<double>(RoundTripSumUs) / 1e6);

    w.family(T::kTransitions, MetricType::Counter, T::kTransitionsHelp);
    w.sample(T::kTransitions, static_cast<double>(TransitionsDown),
             {{"direction", QStringLiteral("down")}});
    w.sample(T::kTransitions, static_cast<double>(TransitionsUp),
             {{"direction", QStringLiteral("up")}});

    w.family(T::kDownSeconds, MetricType::Counter, T::kDownSecondsHelp);
    w.sample(T::kDownSeconds, downSeconds());

    w.family(T::kAlertMessages, MetricType::Counter, T::kAlertMessagesHelp);
    for (auto it = Alerts.cbegin(); it != Alerts.cend(); ++it) {
        w.sample(T::kAlertMessages, static_cast<double>(it->Sent),
                 {{"channel", it.key()}, {"result", QStringLiteral("sent")}});
        w.sample(T::kAlertMessages, static_cast<double>(it->Failed),
                 {{"channel", it.key()}, {"result", QStringLiteral("failed")}});
    }

    w.family(T::kAlertFailures, MetricType::Counter, T::kAlertFailuresHelp);
    for (auto it = AlertFailures.cbegin(); it != AlertFailures.cend(); ++it)
        w.sample(T::kAlertFailures, static_cast<double>(it.value()), {{"reason", it.key()}});

    w.family(T::kLastEcho, MetricType::Gauge, T::kLastEchoHelp);
    if (LastEcho > 0)
        w.sample(T::kLastEcho, LastEcho);

    w.family(T::kBuildInfo, MetricType::Gauge, T::kBuildInfoHelp);
    w.sample(T::kBuildInfo, 1, {{"program", Program}, {"version", Version}});
    return w.text();
}
