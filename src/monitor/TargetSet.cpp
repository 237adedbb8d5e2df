/*
 * Runs one watch per configured target and witness and turns their signals into lines, link
 * changes, due alerts and a single uplink state. start() builds both lists afresh from Settings
 * and wires them before any watch runs. stop() keeps the watches, so their states and outage times
 * stay readable until the next start(). Witnesses report through uplinkCheck(), which speaks for
 * them as a group.
 */
#include "monitor/TargetSet.h"

#include "monitor/DesignedWatch.h"
#include "monitor/FastWatch.h"
#include "monitor/MonitorTexts.h"
#include "monitor/TargetTexts.h"
#include "platform/Clock.h"

#include <algorithm>

namespace {

std::unique_ptr<TargetWatch> makeWatch(const QString& host, bool fast, HostEchoes& echoes,
                                       int intervalS, int timeoutMs, QObject* parent) {
    // A fast watch takes neither the interval nor the timeout.
    if (fast)
        return std::make_unique<FastWatch>(host, echoes, parent);
    return std::make_unique<DesignedWatch>(host, echoes, intervalS, timeoutMs, parent);
}

TargetStatus statusOf(const TargetWatch& w) {
    TargetStatus s;
    s.Host = w.host();
    s.St = w.judge().state();
    if (w.judge().since().isValid())
        s.SinceMs = w.judge().since().toMSecsSinceEpoch();
    s.RoundTripMs = w.lastRoundTripMs();
    return s;
}

} // namespace

TargetSet::TargetSet(QObject* parent) : QObject(parent) {}

TargetSet::~TargetSet() = default;

void TargetSet::start(HostEchoes& echoes, int intervalS, int timeoutMs) {
    // Ends the running watches before they are destroyed below, and announces the uplink as up if
    // it was down.
    stop();
    Targets.clear();
    Witnesses.clear();
    for (const QString& host : Settings.Targets) {
        auto w = makeWatch(host, Settings.Fast, echoes, intervalS, timeoutMs, nullptr);
        // The lambdas may hold this raw pointer because Qt drops a connection together with its
        // sender.
        TargetWatch* p = w.get();
        connect(p, &TargetWatch::judged, this, &TargetSet::EchoJudged);
        connect(p, &TargetWatch::wentDown, this, [this, p] {
            emit line(MonitorTexts::LinkDown + p->host());
            emit LinkWentDown(p->host());
        });
        connect(p, &TargetWatch::cameUp, this, [this, p] {
            emit line(MonitorTexts::LinkUp + p->host());
            emit LinkCameUp(p->host());
        });
        connect(p, &TargetWatch::downTick, this, [this, p](int ticks) {
            // The delay is asked for on each tick, so a changed setting counts during an outage
            // already under way. Equality makes the alert due on one count: with a delay of 5,
            // ticks 4 and 6 emit just DownTickCounted.
            const int delay = SmsDelay ? SmsDelay() : 0;
            if (ticks == delay)
                emit AlertDue(p->host());
            emit DownTickCounted(p->host(), ticks, delay);
        });
        Targets.push_back(std::move(w));
    }
    // Witnesses have no lines of their own: only the uplink they make up.
    for (const QString& host : Settings.Witness) {
        auto w = makeWatch(host, Settings.Fast, echoes, intervalS, timeoutMs, nullptr);
        connect(w.get(), &TargetWatch::wentDown, this, &TargetSet::uplinkCheck);
        connect(w.get(), &TargetWatch::cameUp, this, &TargetSet::uplinkCheck);
        Witnesses.push_back(std::move(w));
    }
    // Three values: empty without witnesses, otherwise taken as up until all of them are down.
    Uplink = Witnesses.empty() ? std::nullopt : std::optional<bool>(true);
    UplinkSince = Clock::current().now();
    Running = true;
    // Started last, so that a watch signalling at once finds the lists, the uplink and Running
    // already set.
    for (auto& w : Targets)
        w->start();
    for (auto& w : Witnesses)
        w->start();
}

void TargetSet::stop() {
    if (!Running)
        return;
    // Cleared before any signal goes out, so a slot that asks uplinkStatus() during the stop reads
    // Unknown.
    Running = false;
    for (auto& w : Targets)
        w->stop();
    for (auto& w : Witnesses)
        w->stop();
    // The uplink is not known between sessions: alerts are no longer held for it.
    if (Uplink == false) {
        // An empty optional is not equal to false, so this is reached just when witnesses had put
        // the uplink down. No line is emitted for it.
        Uplink = true;
        emit UplinkChanged(true);
    }
}

// Down when every witness is down; up again when one answers.
void TargetSet::uplinkCheck() {
    if (!Uplink)
        return;
    const bool allDown = std::all_of(Witnesses.begin(), Witnesses.end(),
                                     [](const auto& w) { return w->judge().down(); });
    // No change, no news. With two of three witnesses down, allDown is false and the uplink is
    // still up, so nothing is emitted; the third failure makes allDown true and passes.
    if (allDown == !*Uplink)
        return;
    Uplink = !allDown;
    UplinkSince = Clock::current().now();
    emit line(allDown ? TargetTexts::UplinkDown : TargetTexts::UplinkUp);
    emit UplinkChanged(!allDown);
}

int TargetSet::downCount() const {
    return int(std::count_if(Targets.begin(), Targets.end(),
                             [](const auto& w) { return w->judge().down(); }));
}

// Taken from the settings, so it answers before the first start() too, when no watches exist yet.
QStringList TargetSet::hosts() const {
    return Settings.Targets;
}

std::optional<bool> TargetSet::uplinkUp() const {
    return Uplink;
}

QVector<TargetStatus> TargetSet::statuses() const {
    QVector<TargetStatus> all;
    for (const auto& w : Targets)
        all.append(statusOf(*w));
    return all;
}

std::optional<TargetStatus> TargetSet::uplinkStatus() const {
    if (!Uplink)
        return std::nullopt;
    TargetStatus s;
    s.Host = Settings.Witness.join(QStringLiteral(", "));
    // The uplink is up by assumption at the start, so it is shown as Unknown until at least one
    // witness has been judged.
    const bool heard = std::any_of(Witnesses.begin(), Witnesses.end(), [](const auto& w) {
        return w->judge().state() != TargetStatus::State::Unknown;
    });
    s.St = !Running || !heard ? TargetStatus::State::Unknown
           : *Uplink          ? TargetStatus::State::Up
                              : TargetStatus::State::Down;
    s.SinceMs = UplinkSince.toMSecsSinceEpoch();
    return s;
}

// Gives an invalid time for a host that has no watch.
QDateTime TargetSet::outageStart(const QString& host) const {
    for (const auto& w : Targets)
        if (w->host() == host)
            return w->judge().outageStart();
    return {};
}

QDateTime TargetSet::outageEnd(const QString& host) const {
    for (const auto& w : Targets)
        if (w->host() == host)
            return w->judge().outageEnd();
    return {};
}
