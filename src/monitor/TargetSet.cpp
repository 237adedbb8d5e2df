/*
 * Builds and owns the host watches and turns their signals into lines and signals for the rest of
 * the program. start() discards the previous watches, builds new ones from Settings, resets the
 * uplink state and only then starts probing; apply() changes a running set, and stop() halts the
 * watches but keeps them. Extra targets report their own changes, through a flap gate when one is
 * configured. Witnesses feed uplinkCheck(), which joins them with the main host's state into the
 * single Uplink value. Under the fast rule a main host named among the targets gets a separate
 * watch, kept by followMain().
 */
#include "monitor/TargetSet.h"

#include "monitor/DesignedWatch.h"
#include "monitor/FastRuleTexts.h"
#include "monitor/FastWatch.h"
#include "monitor/FlapGate.h"
#include "monitor/LossRunCheck.h"
#include "monitor/MonitorTexts.h"
#include "monitor/TargetTexts.h"
#include "platform/Clock.h"
#include "probe/ProbeTarget.h"

#include <algorithm>

namespace {

// fast is a parameter of its own because makeMain() passes true whatever Settings says. The
// interval and timeout reach only the designed watch; a fast watch takes its pace from the rule
// for its host.
std::unique_ptr<TargetWatch> makeWatch(const QString& host, const TargetSettings& s, bool fast,
                                       ProbeTransport& probes, int intervalS, int timeoutMs) {
    std::unique_ptr<TargetWatch> w;
    if (fast)
        w = std::make_unique<FastWatch>(host, probes, nullptr, s.ruleFor(host));
    else
        w = std::make_unique<DesignedWatch>(host, probes, intervalS, timeoutMs, nullptr);
    w->setUpAfter(s.UpAfter);
    return w;
}

TargetStatus statusOf(const TargetWatch& w) {
    TargetStatus s;
    s.Host = w.host();
    s.St = w.judge().state();
    // Without a valid time SinceMs keeps its default instead of a converted invalid date.
    if (w.judge().since().isValid())
        s.SinceMs = w.judge().since().toMSecsSinceEpoch();
    s.RoundTripMs = w.lastRoundTripMs();
    s.LastReplyMs = w.lastReplyMs();
    if (s.St == TargetStatus::State::Down)
        s.Reason = w.reason();
    return s;
}

} // namespace

TargetSet::TargetSet(QObject* parent) : QObject(parent) {}

// Defined here, where TargetWatch is a complete type: the header only declares it, and the
// unique_ptr members need the full type to delete a watch.
TargetSet::~TargetSet() = default;

// Returns the watch wired but not started, so the caller can store it before the first signal
// comes. The lambdas on the watch's own signals may hold p raw: p is their sender, and Qt drops a
// connection when its sender is destroyed.
std::unique_ptr<TargetWatch> TargetSet::makeTarget(const QString& host) {
    auto w = makeWatch(host, Settings, Settings.Fast, *Probes, IntervalS, TimeoutMs);
    TargetWatch* p = w.get();
    // A host that flaps is reported once, and again when it settles; its changes in between
    // are not.
    FlapGate* flap = Settings.FlapChanges > 0
                         ? new FlapGate(Settings.FlapChanges, Settings.FlapMinutes, p)
                         : nullptr;
    connect(p, &TargetWatch::judged, this, &TargetSet::EchoJudged);
    connect(p, &TargetWatch::answeredLate, this, &TargetSet::EchoAnsweredLate);
    connect(p, &TargetWatch::wentDown, this, [this, p, flap] {
        // With FlapChanges at 0 there is no gate, and a default Pass stands in for its verdict.
        // With a gate, each change must be passed to it even if nothing is reported, since these
        // calls are how it learns of changes.
        const FlapGate::Pass pass = flap ? flap->pass(false) : FlapGate::Pass{};
        if (pass.report) {
            const QString why = p->reason();
            emit line(MonitorTexts::LinkDown + p->host() +
                      (why.isEmpty() ? QString() : TargetTexts::DownBecause.arg(why)) +
                      (DownSuffix ? DownSuffix(p->host()) : QString()));
            emit LinkWentDown(p->host());
        }
        // Comes after the report, so if one change is both reported and begins the flapping, its
        // own line stands before the flapping line.
        if (pass.began)
            flappingBegan(*p);
        emit Unreachable(p->host());
    });
    connect(p, &TargetWatch::cameUp, this, [this, p, flap] {
        const FlapGate::Pass pass = flap ? flap->pass(true) : FlapGate::Pass{};
        if (pass.report) {
            emit line(MonitorTexts::LinkUp + p->host());
            emit LinkCameUp(p->host());
        }
        if (pass.began)
            flappingBegan(*p);
    });
    if (flap)
        connect(flap, &FlapGate::settled, this, [this, p](bool up) {
            emit line(FastRuleTexts::Settled + p->host() +
                      (up ? FastRuleTexts::SettledUp : FastRuleTexts::SettledDown));
            emit LinkSettled(p->host(), up);
        });
    if (Settings.Fast) {
        // Runs longer than the late window are outages, not loss.
        const FastRule rule = Settings.ruleFor(p->host());
        // The number of whole probe periods that fit in the late window. The integer division
        // drops a partial period.
        const int outage = FastWatch::kLateWindowMs / rule.periodMs();
        auto* check = new LossRunCheck(*p, rule.Lost, outage);
        connect(check, &LossRunCheck::bursty, this,
                [this, p] { emit line(FastRuleTexts::Bursts.arg(p->host())); });
    }
    // The delay is asked for again at each tick, so a new setting counts during an outage. With a
    // delay of 30, tick 29 only emits DownTickCounted; tick 30 emits AlertDue first and then
    // DownTickCounted(host, 30, 30). While the host flaps neither is emitted.
    connect(p, &TargetWatch::downTick, this, [this, p, flap](int ticks) {
        if (flap && flap->flapping())
            return; // its one alert has gone
        const int delay = SmsDelay ? SmsDelay() : 0;
        if (ticks == delay)
            emit AlertDue(p->host());
        emit DownTickCounted(p->host(), ticks, delay);
    });
    return w;
}

void TargetSet::flappingBegan(TargetWatch& watch) {
    emit line(FastRuleTexts::Flapping + watch.host());
    emit LinkFlapping(watch.host());
}

// Witnesses have no lines of their own: only the uplink they make up. Their echoes are kept
// like any host's.
std::unique_ptr<TargetWatch> TargetSet::makeWitness(const QString& host) {
    auto w = makeWatch(host, Settings, Settings.Fast, *Probes, IntervalS, TimeoutMs);
    TargetWatch* p = w.get();
    connect(p, &TargetWatch::judged, this, &TargetSet::EchoJudged);
    connect(p, &TargetWatch::answeredLate, this, &TargetSet::EchoAnsweredLate);
    // Connected before uplinkCheck() below, and Qt calls slots in the order they were connected,
    // so this line precedes an uplink line caused by the same change. The list is kept by host
    // name rather than in the watch, so a witness removed and added again within a run is not
    // named twice.
    connect(p, &TargetWatch::wentDown, this, [this, p] {
        if (!p->judge().answered() && !SaidNeverAnswered.contains(p->host())) {
            SaidNeverAnswered.append(p->host());
            emit line(TargetTexts::WitnessNeverAnswered.arg(p->host()));
        }
    });
    // Both directions go to the same check, which works the uplink out afresh from all witnesses
    // instead of tracking single changes.
    connect(w.get(), &TargetWatch::wentDown, this, &TargetSet::uplinkCheck);
    connect(w.get(), &TargetWatch::cameUp, this, &TargetSet::uplinkCheck);
    return w;
}

// Only late replies are passed on from here. Verdicts and state changes of this watch reach
// whoever connects to it on WatchZeroChanged, so wiring them here as well would report the main
// host as an extra target.
std::unique_ptr<TargetWatch> TargetSet::makeMain(const QString& host) {
    auto w = makeWatch(host, Settings, true, *Probes, IntervalS, TimeoutMs);
    connect(w.get(), &TargetWatch::answeredLate, this, &TargetSet::EchoAnsweredLate);
    return w;
}

// The watch is gone before the signal goes out, so a listener that calls watchZero() already gets
// nullptr. Without a watch it does nothing, not even emit.
void TargetSet::dropWatchZero() {
    if (!MainWatch)
        return;
    MainWatch->stop();
    MainWatch.reset();
    emit WatchZeroChanged(nullptr);
}

// An empty MainKey means no main host is set, so it must not be compared with the targets. An
// unset Watchable lets all hosts through, here and in the two lists below.
bool TargetSet::judgesMainHost() const {
    return Settings.Fast && !MainKey.isEmpty() &&
           std::any_of(Settings.Targets.begin(), Settings.Targets.end(), [this](const QString& h) {
               return TargetSettings::hostKey(h) == MainKey && (!Watchable || Watchable(h));
           });
}

// The main host is left out under either rule, compared by key: with main host "example.com" a
// target written "Example.com." is left out too.
QStringList TargetSet::extraHosts() const {
    QStringList extra;
    for (const QString& host : Settings.Targets)
        if (TargetSettings::hostKey(host) != MainKey && (!Watchable || Watchable(host)))
            extra.append(host);
    return extra;
}

QStringList TargetSet::witnesses() const {
    QStringList kept;
    for (const QString& host : Settings.Witness)
        if (!Watchable || Watchable(host))
            kept.append(host);
    return kept;
}

// The main host's watch follows the settings: there while the fast rule judges it.
void TargetSet::followMain() {
    if (!judgesMainHost()) {
        dropWatchZero();
        return;
    }
    if (MainWatch)
        return;
    for (const QString& host : Settings.Targets)
        if (TargetSettings::hostKey(host) == MainKey) {
            MainWatch = makeMain(host);
            // Announced before start(), so that listeners are connected when the first results
            // arrive.
            emit WatchZeroChanged(MainWatch.get());
            MainWatch->start();
            return;
        }
}

// A TCP or HTTP host among those watched (the main host too, when in targets=).
bool TargetSet::connectsAny() const {
    const QStringList hosts = Settings.Targets + Settings.Witness;
    // Only URLs are parsed; a plain host name or address gives nullopt and does not count as
    // connecting.
    return std::any_of(hosts.begin(), hosts.end(), [](const QString& h) {
        QString why;
        const auto target =
            ProbeTarget::looksLikeUrl(h) ? ProbeTarget::parse(h, &why) : std::nullopt;
        return target && target->connects();
    });
}

void TargetSet::start(ProbeTransport& probes, int intervalS, int timeoutMs) {
    // Halts the old watches while they still exist and, if the uplink was down, emits
    // UplinkChanged(true), so nothing stays held over into the new run.
    stop();
    Probes = &probes;
    IntervalS = intervalS;
    TimeoutMs = timeoutMs;
    Targets.clear();
    Witnesses.clear();
    dropWatchZero();
    for (const QString& host : extraHosts())
        Targets.push_back(makeTarget(host));
    for (const QString& host : witnesses())
        Witnesses.push_back(makeWitness(host));
    // The uplink is presumed up until the witnesses show otherwise. Without witnesses it is
    // nullopt, which turns uplinkCheck() off. MainUp is not cleared here: the value last given to
    // setMainHostUp() still counts.
    Uplink = Witnesses.empty() ? std::nullopt : std::optional<bool>(true);
    UplinkSince = Clock::current().now();
    UplinkHeard = false;
    SaidNeverAnswered.clear();
    Running = true;
    if (Settings.Fast && Settings.RuleNamed &&
        (!Targets.empty() || !Witnesses.empty() || judgesMainHost()))
        emit line(Settings.Rule.boundLine());
    if (Settings.Fast && Settings.ConnectRuleNamed && connectsAny())
        emit line(Settings.connectRule().boundLine(FastRuleTexts::ConnectBound));
    // Started only now, with both lists complete and the uplink state reset, because a witness's
    // signal makes uplinkCheck() walk the whole Witnesses list.
    for (auto& w : Targets)
        w->start();
    for (auto& w : Witnesses)
        w->start();
    followMain();
}

// Watches of hosts still named go on as they are (their state, their echoes in flight); hosts
// no longer named stop without a line; new ones start. A change of rule restarts every watch.
void TargetSet::apply(const TargetSettings& settings) {
    // When not running, the settings are just stored for the next start(). When a rule value
    // differs, start() rebuilds all watches, since a watch gets its rule only when it is made.
    if (!Running || settings.Fast != Settings.Fast || !(settings.Rule == Settings.Rule) ||
        settings.UpAfter != Settings.UpAfter || settings.FlapChanges != Settings.FlapChanges ||
        settings.FlapMinutes != Settings.FlapMinutes ||
        !(settings.connectRule() == Settings.connectRule())) {
        const bool wasRunning = Running;
        Settings = settings;
        if (wasRunning)
            start(*Probes, IntervalS, TimeoutMs);
        return;
    }
    Settings = settings;
    // Builds the new list in the order of hosts, moving over watches whose key matches. With
    // watches a and b and new hosts b and c, b is moved, c is made and started, and a stays behind
    // to be stopped and then destroyed by the final assignment.
    const auto regroup = [this](std::vector<std::unique_ptr<TargetWatch>>& watches,
                                const QStringList& hosts, bool witness) {
        std::vector<std::unique_ptr<TargetWatch>> kept;
        for (const QString& host : hosts) {
            const QString key = TargetSettings::hostKey(host);
            // A watch already moved out leaves a null pointer in its slot, hence the test of w
            // before its host is read.
            auto it = std::find_if(watches.begin(), watches.end(), [&](const auto& w) {
                return w && TargetSettings::hostKey(w->host()) == key;
            });
            if (it != watches.end()) {
                kept.push_back(std::move(*it));
                continue;
            }
            kept.push_back(witness ? makeWitness(host) : makeTarget(host));
            kept.back()->start();
        }
        for (auto& gone : watches)
            if (gone)
                gone->stop();
        watches = std::move(kept);
    };
    regroup(Targets, extraHosts(), false);
    followMain();
    regroup(Witnesses, witnesses(), true);
    if (Witnesses.empty()) {
        // Comparing the optional with false is true only when it holds false; nullopt does not
        // match.
        if (Uplink == false)
            emit UplinkChanged(true); // nothing is held for an uplink no one watches
        Uplink.reset();
    } else {
        if (!Uplink)
            Uplink = true;
        // The change of witnesses alone can turn the uplink: if one witness answers and another is
        // down, removing the first leaves only the failing one, and the uplink goes down unless
        // the main host is up.
        uplinkCheck();
    }
}

// The stopped watches stay in their lists until the next start(), so statuses and outage times can
// still be read after a session.
void TargetSet::stop() {
    if (!Running)
        return;
    Running = false;
    if (MainWatch)
        MainWatch->stop();
    for (auto& w : Targets)
        w->stop();
    for (auto& w : Witnesses)
        w->stop();
    // The uplink is not known between sessions: alerts are no longer held for it.
    if (Uplink == false) {
        Uplink = true;
        emit UplinkChanged(true);
    }
}

// Stored even when not running, so the next run's checks can use it.
void TargetSet::setMainHostUp(std::optional<bool> up, const QDateTime& since) {
    MainUp = up;
    MainSince = since;
    if (Running)
        uplinkCheck();
}

// When the uplink's new state began, as a host's does: down from the latest first failed echo
// among those that now all fail (from then on none answered), up from the newest reply that
// ended an outage among those that answer.
QDateTime TargetSet::uplinkChangedAt(bool down) const {
    QDateTime at;
    const auto later = [&at](const QDateTime& t) {
        if (t.isValid() && (!at.isValid() || t > at))
            at = t;
    };
    for (const auto& w : Witnesses)
        if (w->judge().answered() && w->judge().down() == down)
            later(down ? w->judge().outageStart() : w->judge().since());
    // An unknown main host (nullopt) equals neither true nor false, so its time is left out.
    if (MainUp == !down)
        later(MainSince);
    const QDateTime now = Clock::current().now();
    // With no valid time, or one ahead of the clock, as after the clock was set back, the present
    // moment is used.
    return at.isValid() && at <= now ? at : now;
}

// Down while every witness that has answered since the start is down and the main host does
// not answer either; a witness that never answered says nothing. Up again when one answers.
void TargetSet::uplinkCheck() {
    if (!Uplink)
        return;
    bool anyCounts = false;
    // A main host known to be up rules out an uplink failure at once. An unknown one counts as not
    // answering, which leaves the decision to the witnesses.
    bool allDown = MainUp != true;
    QDateTime firstReply;
    for (const auto& w : Witnesses) {
        if (!w->judge().answered())
            continue;
        anyCounts = true;
        allDown = allDown && w->judge().down();
        const QDateTime since = w->judge().since();
        if (!w->judge().down() && (!firstReply.isValid() || since < firstReply))
            firstReply = since;
    }
    // Up, as a host's first UP, since the first witness's reply that made it known.
    if (!UplinkHeard && anyCounts) {
        UplinkHeard = true;
        if (firstReply.isValid())
            UplinkSince = firstReply;
    }
    // If no witness has answered yet, the loop may leave allDown true with nothing behind it; this
    // keeps the uplink up until there is evidence.
    allDown = allDown && anyCounts;
    // Uplink holds "up" and allDown "down", so equality with the negation means no change, and
    // nothing is emitted.
    if (allDown == !*Uplink)
        return;
    // Stored before the signals, so that a slot asking uplinkUp() gets the new state.
    Uplink = !allDown;
    UplinkSince = uplinkChangedAt(allDown);
    emit line(allDown ? TargetTexts::UplinkDown : TargetTexts::UplinkUp);
    emit UplinkChanged(!allDown);
}

int TargetSet::downCount() const {
    return int(std::count_if(Targets.begin(), Targets.end(),
                             [](const auto& w) { return w->judge().down(); }));
}

// Taken from Settings, not from the watches: after setSettings() it already names hosts whose
// watches come only with the next start().
QStringList TargetSet::hosts() const {
    return extraHosts();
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
    s.Host = witnesses().join(QStringLiteral(", "));
    // Uplink is presumed up from the start, so it is shown as a state only while running and once
    // some witness has a state of its own; before that the entry is Unknown.
    const bool heard = std::any_of(Witnesses.begin(), Witnesses.end(), [](const auto& w) {
        return w->judge().state() != TargetStatus::State::Unknown;
    });
    s.St = !Running || !heard ? TargetStatus::State::Unknown
           : *Uplink          ? TargetStatus::State::Up
                              : TargetStatus::State::Down;
    s.SinceMs = UplinkSince.toMSecsSinceEpoch();
    return s;
}

// Here and in the two lookups below the host is matched by its exact text, not by hostKey(), so
// pass it as LinkWentDown gave it.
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

QString TargetSet::downReason(const QString& host) const {
    for (const auto& w : Targets)
        if (w->host() == host)
            return w->judge().down() ? w->reason() : QString();
    return {};
}
