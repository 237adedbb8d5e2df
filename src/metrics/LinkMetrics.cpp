/*
 * Collects a monitor's events into one series per host and writes them out as Prometheus text on
 * request. The main host's events go straight to its series, while those of other hosts pass a
 * lookup that drops hosts not listed. All hosts share one map, keyed by the name cut to the label
 * limit, so each entry point cuts before it looks up. Sessions and list changes decide which
 * entries stay, and the exposition reads them in a fixed order, main host first. Gauges of present
 * state go out only while a session runs; the counters go out at any time.
 */
#include "metrics/LinkMetrics.h"

#include "metrics/ExpositionWriter.h"
#include "metrics/MetricsTexts.h"
#include "platform/FailureKinds.h"

#include <algorithm>
#include <utility>

namespace T = MetricsTexts;

LinkMetrics::LinkMetrics(QString program, QString version)
    : Program(std::move(program)), Version(std::move(version)) {}

// A new main host takes over here: the former one's series is dropped unless it is also an extra
// target, which still needs it. Starting again with the same host keeps its entry.
void LinkMetrics::sessionStarted(const QString& target) {
    const QString host = target.left(kMaxTargetChars);
    if (host != Main) {
        const QString previous = std::exchange(Main, host);
        if (!Extras.contains(previous))
            Series.remove(previous);
    }
    Running = true;
    // Every series is restarted, the extra targets' too, because they are watched only while a
    // session runs.
    for (TargetSeries& s : Series)
        s.restart();
    Series[Main]; // the main host's series, from its first session on
}

// The entries stay in the map, so their counters are still exposed between sessions.
void LinkMetrics::sessionStopped() {
    Running = false;
    for (TargetSeries& s : Series)
        s.restart();
}

// Indexing creates the entry when there is none. Before the first session that entry has the empty
// name, and sessionStarted() removes it once a real host is named.
void LinkMetrics::echoJudged(bool success, std::int64_t roundTripUs, const QDateTime& time) {
    Series[Main].echoJudged(success, roundTripUs, time);
}

void LinkMetrics::linkWentDown(const QDateTime& since) {
    Series[Main].wentDown(since);
}

void LinkMetrics::linkCameUp(const QDateTime& at) {
    Series[Main].cameUp(at);
}

void LinkMetrics::setExtraTargets(const QStringList& hosts) {
    Extras.clear();
    for (const QString& h : hosts) {
        // Names are cut before the duplicate check, so two that differ only after character 253
        // share one entry, as they would share one label.
        const QString host = h.left(kMaxTargetChars);
        if (!Extras.contains(host))
            Extras.append(host);
    }
    // This must follow the rebuilding of Extras, since it compares the series with the new list.
    // The main host's series is kept whether listed or not.
    dropUnlisted();
    // The watches start anew with the list: up, as at a session's start.
    for (const QString& host : std::as_const(Extras))
        if (host != Main)
            Series[host].restart();
}

void LinkMetrics::dropUnlisted() {
    // erase() already returns the next element, so the iterator is advanced only when nothing was
    // removed.
    for (auto it = Series.begin(); it != Series.end();)
        if (it.key() != Main && !Extras.contains(it.key()))
            it = Series.erase(it);
        else
            ++it;
}

TargetSeries* LinkMetrics::extra(const QString& host) {
    // The main host's series is its own monitor's: an extra target naming the same host feeds
    // nothing, so one series never follows two states.
    const QString key = host.left(kMaxTargetChars);
    if (key == Main || !Extras.contains(key))
        return nullptr;
    // The pointer leads into the hash and holds only until an entry is added or removed; callers
    // use it at once and don't keep it.
    return &Series[key];
}

void LinkMetrics::targetEchoJudged(const QString& host, bool success, std::int64_t roundTripUs,
                                   const QDateTime& time) {
    if (TargetSeries* s = extra(host))
        s->echoJudged(success, roundTripUs, time);
}

void LinkMetrics::targetWentDown(const QString& host, const QDateTime& since) {
    if (TargetSeries* s = extra(host))
        s->wentDown(since);
}

void LinkMetrics::targetCameUp(const QString& host, const QDateTime& at) {
    if (TargetSeries* s = extra(host))
        s->cameUp(at);
}

// A host that stays on the list keeps its state, a new one starts as not degraded, and one left
// out is forgotten. Keys are stored uncut here and shortened only when written, so setDegraded()
// needs the same full name.
void LinkMetrics::setDegradedHosts(const QStringList& hosts) {
    QMap<QString, bool> kept;
    for (const QString& h : hosts)
        kept.insert(h, Degraded.value(h, false));
    Degraded = std::move(kept);
}

void LinkMetrics::setDegraded(const QString& host, bool degraded) {
    if (Degraded.contains(host))
        Degraded[host] = degraded;
}

void LinkMetrics::lossRunEcho(const QString& host, RunEcho echo) {
    const QString key = host.left(kMaxTargetChars);
    // The main host is looked up first because extra() refuses it. The contains() check keeps an
    // echo before the first session from creating a series.
    TargetSeries* s = key == Main && Series.contains(Main) ? &Series[Main] : extra(host);
    if (!s)
        return;
    // The run counts come into being with the first such echo; their presence is what makes the
    // exposition show the loss-run family.
    if (!s->Runs)
        s->Runs.emplace();
    switch (echo) {
    case RunEcho::Lost:
        s->Runs->lost();
        break;
    case RunEcho::Answered:
        s->Runs->answered();
        break;
    case RunEcho::AnsweredLate:
        s->Runs->answeredLate();
        break;
    }
}

void LinkMetrics::setUplink(std::optional<bool> up) {
    Uplink = up;
}

void LinkMetrics::alertMessage(bool sent, const QString& failureKind, const QString& channel) {
    AlertCounts& c = Alerts[channel.isEmpty() ? QStringLiteral("mail") : channel];
    // The conditional yields the counter itself, not a copy, so the increment lands in the
    // channel's entry. The failure kind is looked at only for messages not sent.
    ++(sent ? c.Sent : c.Failed);
    if (!sent)
        ++AlertFailures[FailureKinds::counted(failureKind)];
}

bool LinkMetrics::linkUp() const {
    const auto it = Series.constFind(Main);
    // With no series yet the link counts as up, and downSeconds() is 0 to match.
    return it == Series.cend() || it->up();
}

double LinkMetrics::downSeconds() const {
    const auto it = Series.constFind(Main);
    return it == Series.cend() ? 0 : it->downSeconds();
}

// The main host is left out until it has a series. An extra target naming the same host is
// skipped, as a second sample with equal labels would make the exposition invalid.
QStringList LinkMetrics::order() const {
    QStringList hosts;
    if (Series.contains(Main))
        hosts.append(Main);
    for (const QString& h : Extras)
        if (h != Main)
            hosts.append(h);
    return hosts;
}

QByteArray LinkMetrics::exposition() const {
    using MetricType = ExpositionWriter::MetricType;
    const QStringList hosts = order();
    ExpositionWriter w;
    // In this const method Series[h] returns a value and never inserts, so a scrape can't change
    // the map.
    const auto each = [&](auto write) {
        for (const QString& h : hosts)
            write(h, Series[h]);
    };

    // The family's heading is written even when no session runs; only the samples are held back,
    // so a stopped monitor doesn't report a stale state.
    w.family(T::kLinkUp, MetricType::Gauge, T::kLinkUpHelp);
    if (Running)
        each([&](const QString& h, const TargetSeries& s) {
            w.sample(T::kLinkUp, s.up() ? 1 : 0, {{"target", h}});
        });

    if (Running && !Degraded.isEmpty()) {
        w.family(T::kLinkDegraded, MetricType::Gauge, T::kLinkDegradedHelp);
        for (auto it = Degraded.cbegin(); it != Degraded.cend(); ++it)
            w.sample(T::kLinkDegraded, it.value() ? 1 : 0,
                     {{"target", it.key().left(kMaxTargetChars)}});
    }

    if (Running && SilencedInUse) {
        w.family(T::kSilenced, MetricType::Gauge, T::kSilencedHelp);
        // A "*" in the list covers every host, otherwise names are compared without regard to
        // case. Hosts not held still get a 0, so the series doesn't come and go with each silence.
        const bool every = Silenced.contains(QStringLiteral("*"));
        for (const QString& h : hosts)
            w.sample(T::kSilenced, every || Silenced.contains(h, Qt::CaseInsensitive) ? 1 : 0,
                     {{"target", h}});
    }

    w.family(T::kRepliesDropped, MetricType::Counter, T::kRepliesDroppedHelp);
    w.sample(T::kRepliesDropped, static_cast<double>(RepliesDropped));

    w.family(T::kUplinkUp, MetricType::Gauge, T::kUplinkUpHelp);
    if (Running && Uplink)
        w.sample(T::kUplinkUp, *Uplink ? 1 : 0);

    w.family(T::kEchoes, MetricType::Counter, T::kEchoesHelp);
    each([&](const QString& h, const TargetSeries& s) {
        w.sample(T::kEchoes, static_cast<double>(s.EchoesOk),
                 {{"target", h}, {"result", QStringLiteral("success")}});
        w.sample(T::kEchoes, static_cast<double>(s.EchoesFailed),
                 {{"target", h}, {"result", QStringLiteral("failure")}});
    });

    w.histogramFamily(T::kRoundTrip, T::kRoundTripHelp);
    each([&](const QString& h, const TargetSeries& s) {
        // Only successful echoes have a round trip, so their count is the histogram's total. The
        // sum is kept in microseconds and written in seconds: 38000 becomes 0.038.
        w.histogramSamples(T::kRoundTrip, {{"target", h}}, kBuckets, s.BucketCounts, s.EchoesOk,
                           static_cast<double>(s.RoundTripSumUs) / 1e6);
    });

    // Only while some host is judged by the fast rule: otherwise the exposition stays as it was.
    if (std::any_of(hosts.begin(), hosts.end(), [&](const QString& h) { return Series[h].Runs; })) {
        w.histogramFamily(T::kLossRuns, T::kLossRunsHelp);
        // Hosts without run counts are skipped. The histogram's sum is the echoes lost in ended
        // runs: runs of 1 and 3 give a count of 2 and a sum of 4. A run still open is in neither.
        each([&](const QString& h, const TargetSeries& s) {
            if (s.Runs)
                w.histogramSamples(T::kLossRuns, {{"target", h}}, LossRuns::kBuckets,
                                   s.Runs->cumulative(), s.Runs->runs(),
                                   static_cast<double>(s.Runs->lostInRuns()));
        });
    }

    w.family(T::kTransitions, MetricType::Counter, T::kTransitionsHelp);
    each([&](const QString& h, const TargetSeries& s) {
        w.sample(T::kTransitions, static_cast<double>(s.TransitionsDown),
                 {{"target", h}, {"direction", QStringLiteral("down")}});
        w.sample(T::kTransitions, static_cast<double>(s.TransitionsUp),
                 {{"target", h}, {"direction", QStringLiteral("up")}});
    });

    w.family(T::kDownSeconds, MetricType::Counter, T::kDownSecondsHelp);
    each([&](const QString& h, const TargetSeries& s) {
        w.sample(T::kDownSeconds, s.downSeconds(), {{"target", h}});
    });

    w.family(T::kAlertMessages, MetricType::Counter, T::kAlertMessagesHelp);
    for (auto it = Alerts.cbegin(); it != Alerts.cend(); ++it) {
        w.sample(T::kAlertMessages, static_cast<double>(it->Sent),
                 {{"channel", it.key()}, {"result", QStringLiteral("sent")}});
        w.sample(T::kAlertMessages, static_cast<double>(it->Failed),
                 {{"channel", it.key()}, {"result", QStringLiteral("failed")}});
    }

    w.family(T::kAlertFailures, MetricType::Counter, T::kAlertFailuresHelp);
    // A reason appears with its first failure, so there are no zero samples for reasons not yet
    // met.
    for (auto it = AlertFailures.cbegin(); it != AlertFailures.cend(); ++it)
        w.sample(T::kAlertFailures, static_cast<double>(it.value()), {{"reason", it.key()}});

    w.family(T::kLastEcho, MetricType::Gauge, T::kLastEchoHelp);
    each([&](const QString& h, const TargetSeries& s) {
        // Zero stands for no value here, and leaving the sample out keeps it from being read as a
        // time.
        if (s.LastEcho > 0)
            w.sample(T::kLastEcho, s.LastEcho, {{"target", h}});
    });

    // The value is a constant 1; the information is in the labels, as is usual for Prometheus info
    // metrics.
    w.family(T::kBuildInfo, MetricType::Gauge, T::kBuildInfoHelp);
    w.sample(T::kBuildInfo, 1, {{"program", Program}, {"version", Version}});
    return w.text();
}
