/*
 * Turns outages into messages and carries each message to each recipient. An outage opens in
 * wentDown(), is alerted by due() and repeated by a timer, and closes in cameUp(); a maintenance
 * hold parks the alert until checkHolds() finds it released. fire() copies each message into
 * lanes, one per channel and recipient, or per channel and host for whole messages. pump() sends a
 * lane's head, and channelFinished() retries it or finishes it and pumps the next. While the
 * uplink is down, messages stay in their lanes, marked held, until release() adds a note and pumps
 * again.
 */
#include "alert/AlertPolicy.h"

#include "alert/AlertChannel.h"
#include "alert/AlertTexts.h"
#include "alert/HeldNote.h"
#include "alert/MaintenanceTexts.h"
#include "alert/SmsAlert.h"
#include "platform/Clock.h"
#include "platform/FailureKinds.h"
#include "platform/PeerText.h"

#include <QTimer>

#include <algorithm>

namespace {

QString txt(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// One lane. A message under way or between tries stays at the head of the queue until finish()
// takes it off, so failures and firstAttempt describe the head alone. holdSaid keeps the waiting
// notice to one per uplink hold.
struct AlertPolicy::Delivery {
    AlertChannel* channel = nullptr;
    QString recipient;
    QList<Pending> queue;
    bool inFlight = false;
    bool holdSaid = false;
    int failures = 0;
    QDateTime firstAttempt;
    std::unique_ptr<QTimer> retry;
};

AlertPolicy::AlertPolicy(QObject* parent)
    : QObject(parent), FRetryDelaysMs{10'000, 30'000, 90'000} {
    // The one outage with this flag: its messages carry mainHost, which gives them a lane of their
    // own in fire().
    FMain.main = true;
}

AlertPolicy::~AlertPolicy() {
    clearChannels();
}

// Ownership passes to the policy here, and removeChannel() deletes the channel.
void AlertPolicy::addChannel(AlertChannel* channel) {
    channel->setParent(this);
    FChannels.append(channel);
    connect(channel, &AlertChannel::finished, this,
            [this, channel](const QString& recipient, bool sent, const QString& reason,
                            const QString& kind) {
                channelFinished(channel, recipient, sent, reason, kind);
            });
    connect(channel, &AlertChannel::delivered, this,
            [this](const AlertOutcome& o) { emit outcome(o); });
    connect(channel, &AlertChannel::retryNotBefore, this,
            [this, channel](const QString& recipient, qint64 ms) {
                // Kept only until the finished() that follows, where takeRetryHint() uses it up; a
                // second hint before that replaces the first.
                FRetryHints[Key(channel, recipient)] = ms;
            });
}

qint64 AlertPolicy::takeRetryHint(AlertChannel* channel, const QString& recipient) {
    const auto it = FRetryHints.find(Key(channel, recipient));
    if (it == FRetryHints.end())
        return 0;
    const qint64 asked = it->second;
    FRetryHints.erase(it);
    return asked;
}

// An empty name matches every channel, which is how clearChannels() works. The loop runs from the
// end because removeAt() shifts the later entries.
void AlertPolicy::removeChannel(const QString& name) {
    for (qsizetype i = FChannels.size() - 1; i >= 0; --i) {
        AlertChannel* c = FChannels.at(i);
        if (!name.isEmpty() && c->name() != name)
            continue;
        // The lanes hold a bare pointer to the channel, and their retry timers would pump it, so
        // they go before the channel is deleted.
        for (auto it = FDeliveries.begin(); it != FDeliveries.end();)
            it = it->first.first == c ? FDeliveries.erase(it) : std::next(it);
        for (auto it = FRetryHints.begin(); it != FRetryHints.end();)
            it = it->first.first == c ? FRetryHints.erase(it) : std::next(it);
        c->abort();
        c->disconnect(this);
        FChannels.removeAt(i);
        delete c;
    }
}

QStringList AlertPolicy::channelNames() const {
    QStringList names;
    for (const AlertChannel* c : FChannels)
        names.append(c->name());
    return names;
}

void AlertPolicy::clearChannels() {
    removeChannel({});
}

bool AlertPolicy::busy() const {
    for (const AlertChannel* c : FChannels)
        if (c->busy())
            return true;
    for (const auto& [key, d] : FDeliveries)
        if (d->inFlight || !d->queue.isEmpty())
            return true;
    return false;
}

AlertMessage AlertPolicy::downMessage(const QString& host, const QString& text,
                                      const QDateTime& since, AlertMessage::Kind kind,
                                      const QString& reason) {
    AlertMessage m;
    m.kind = kind;
    m.host = host;
    m.since = since;
    // Never negative: if the wall clock was set back past the start, the outage counts as 0 s
    // long.
    m.downSeconds = since.isValid() ? qMax<qint64>(0, since.secsTo(Clock::current().now())) : 0;
    m.alertText = text;
    m.reason = reason;
    m.title = txt(AlertTexts::kDownTitle).arg(host);
    const QString at = AlertMessage::shownTime(since);
    const QString shown =
        reason.isEmpty() ? host : host + txt(AlertTexts::kDownBecause).arg(reason);
    m.text = text.trimmed().isEmpty() ? txt(AlertTexts::kDownTextBare).arg(shown, at)
                                      : txt(AlertTexts::kDownText).arg(shown, text.trimmed(), at);
    m.freeText = text.trimmed();
    return m;
}

AlertMessage AlertPolicy::upMessage(const QString& host, const QDateTime& since,
                                    qint64 downSeconds) {
    AlertMessage m;
    m.kind = AlertMessage::Kind::Up;
    m.host = host;
    m.since = since;
    m.downSeconds = downSeconds;
    m.title = SmsAlert::RecoveryText(host, downSeconds);
    m.text = m.title;
    return m;
}

AlertMessage AlertPolicy::testMessage() {
    AlertMessage m;
    m.kind = AlertMessage::Kind::Test;
    m.title = txt(AlertTexts::kTestTitle);
    m.text = txt(AlertTexts::kTestText);
    return m;
}

AlertMessage AlertPolicy::degradedMessage(const QString& host, const QString& reason,
                                          const QDateTime& since) {
    AlertMessage m;
    m.kind = AlertMessage::Kind::Degraded;
    m.host = host;
    m.since = since;
    m.downSeconds = since.isValid() ? qMax<qint64>(0, since.secsTo(Clock::current().now())) : 0;
    m.reason = reason;
    m.title = txt(AlertTexts::kDegradedTitle).arg(host);
    m.text = txt(AlertTexts::kDegradedText).arg(host, reason, AlertMessage::shownTime(since));
    return m;
}

AlertMessage AlertPolicy::healthyMessage(const QString& host, const QDateTime& since,
                                         qint64 degradedSeconds) {
    const qint64 s = std::max<qint64>(0, degradedSeconds);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    AlertMessage m;
    m.kind = AlertMessage::Kind::Healthy;
    m.host = host;
    m.since = since;
    m.downSeconds = s;
    // Hours, minutes and seconds, two digits each: 3725 s gives 01, 62 % 60 = 02 and 05. Hours are
    // not wrapped at a day, so 100 hours show as 100.
    m.title = txt(AlertTexts::kHealthyText).arg(host, two(s / 3600), two(s / 60 % 60), two(s % 60));
    m.text = m.title;
    return m;
}

void AlertPolicy::degradedRaised(const QString& host, const QDateTime& since,
                                 const QString& reason) {
    Outage& o = FDegraded[host];
    // Set before anything falls due, as due(), repeatDue(), stillBad() and cameUp() choose their
    // message by this flag.
    o.degraded = true;
    wentDown(o, host, since);
    o.reason = reason;
}

void AlertPolicy::degradedAlertDue(const QString& host) {
    if (const auto it = FDegraded.find(host); it != FDegraded.end())
        due(it->second, it->second.reason);
}

// A valid time means the host is usable again, and cameUp() may say so. An invalid one ends the
// degraded state without a healthy message; if people had been alerted, the host goes into
// FDegradedCut, so that the next link up still tells them it is over.
void AlertPolicy::degradedCleared(const QString& host, const QDateTime& at) {
    const auto it = FDegraded.find(host);
    if (it == FDegraded.end())
        return;
    if (at.isValid())
        cameUp(it->second, host, at);
    else if (it->second.alertDue)
        FDegradedCut.insert(host);
    FDegraded.erase(it);
}

void AlertPolicy::linkWentDown(const QString& target, const QDateTime& since,
                               const QString& reason) {
    wentDown(FMain, target, since);
    FMain.reason = reason;
}

void AlertPolicy::alertDue(const QString& text) {
    due(FMain, text);
}

void AlertPolicy::linkCameUp(const QString& target, const QDateTime& at) {
    cameUp(FMain, target, at);
}

// Call it after linkWentDown(), which clears the forms, and before alertDue() if the first alert
// is to carry the path. Later repeats use whatever forms are set by then.
void AlertPolicy::mainPath(const QStringList& forms) {
    FMain.pathForms = forms;
}

void AlertPolicy::targetWentDown(const QString& host, const QDateTime& since,
                                 const QString& reason) {
    Outage& o = FTargets[host];
    wentDown(o, host, since);
    o.reason = reason;
}

void AlertPolicy::targetPath(const QString& host, const QStringList& forms) {
    if (const auto it = FTargets.find(host); it != FTargets.end())
        it->second.pathForms = forms;
}

void AlertPolicy::targetAlertDue(const QString& host, const QString& text) {
    due(FTargets[host], text);
}

void AlertPolicy::targetCameUp(const QString& host, const QDateTime& at) {
    const auto it = FTargets.find(host);
    if (it == FTargets.end())
        return;
    // The message is built from the outage, so the entry is erased only afterwards; its repeat
    // timer goes with it.
    cameUp(it->second, host, at);
    FTargets.erase(it);
}

// No outage stands behind this message, so neither a repeat nor a recovery follows it.
void AlertPolicy::pathChanged(const QString& host, const QString& text) {
    AlertMessage m;
    m.kind = AlertMessage::Kind::PathChanged;
    m.host = host;
    m.since = Clock::current().now();
    m.title = text;
    m.text = text;
    fire(m, nullptr, false);
}

// Ends every outage silently, with no recovery message. Messages already queued still go out;
// halt() drops those as well.
void AlertPolicy::endOutages() {
    FMain.repeat.reset();
    FMain.alertDue = false;
    FMain.heldDue = false;
    FTargets.clear();
    FDegraded.clear();
}

void AlertPolicy::halt() {
    endOutages();
    // The channels stay registered, and channelFinished() ignores a result that finds no lane.
    FDeliveries.clear();
    FRetryHints.clear();
    if (FHoldTimer)
        FHoldTimer->stop();
}

// A host no longer listed loses its outage and repeat timer without a recovery message.
void AlertPolicy::keepTargets(const QStringList& hosts) {
    for (auto it = FTargets.begin(); it != FTargets.end();)
        it = hosts.contains(it->first) ? std::next(it) : FTargets.erase(it);
}

void AlertPolicy::withPath(AlertMessage& m, const QStringList& forms) {
    m.pathForms = forms;
    if (!forms.isEmpty())
        m.text += txt(AlertTexts::kPathSeparator) + forms.first();
}

// Wipes what the previous outage left, so a new one starts with no alert sent or held, no path and
// no repeat timer. Without a valid start time, it starts now.
void AlertPolicy::wentDown(Outage& o, const QString& target, const QDateTime& since) {
    o.target = target;
    o.pathForms.clear();
    o.since = since.isValid() ? since : Clock::current().now();
    o.alertDue = false;
    o.heldDue = false;
    o.repeat.reset();
}

void AlertPolicy::due(Outage& o, const QString& text) {
    // Stored before the hold is checked, because stillBad() builds the late alert from it.
    o.text = text;
    if (const auto hold = holding(o.target)) {
        // Held back, not dropped: alertDue stays false, so there is no repeat, and no recovery
        // message if the host returns within the hold. checkHolds() sends the alert if the outage
        // outlasts it.
        o.heldDue = true;
        o.heldBy = hold->by;
        const QString by = hold->by.isEmpty() ? txt(MaintenanceTexts::kHeldBySilence)
                                              : txt(MaintenanceTexts::kHeldByWindow).arg(hold->by);
        emit line(txt(MaintenanceTexts::kAlertHeld)
                      .arg(o.target, by, AlertMessage::shownTime(hold->until)));
        return;
    }
    // From here on the outage counts as alerted, which both the repeats and the recovery message
    // depend on.
    o.alertDue = true;
    o.firstAlert = Clock::current().now();
    armRepeat(o);
    AlertMessage m = o.degraded
                         ? degradedMessage(o.target, o.reason, o.since)
                         : downMessage(o.target, text, o.since, AlertMessage::Kind::Down, o.reason);
    m.mainHost = o.main;
    withPath(m, o.pathForms);
    fire(m, nullptr, false);
}

void AlertPolicy::setRepeatMinutes(int minutes) {
    if (minutes == FRepeatMinutes)
        return;
    // Running outages take the new period at once, still counted from their first alert; for those
    // not alerted yet, armRepeat() only clears the timer.
    FRepeatMinutes = minutes;
    armRepeat(FMain);
    for (auto& [host, o] : FTargets)
        armRepeat(o);
    for (auto& [host, o] : FDegraded)
        armRepeat(o);
}

// Counted from the first alert on the clock, never from the monitor's down ticks: those stop
// while an echo is out, and a minute's repeat came after 90 s.
void AlertPolicy::armRepeat(Outage& o) {
    if (!o.alertDue || FRepeatMinutes <= 0) {
        o.repeat.reset();
        return;
    }
    const qint64 period = qint64(FRepeatMinutes) * 60'000;
    // Keeps repeats on a grid from the first alert even when the timer is armed late. With a 5
    // minute period set 7 minutes after the alert, 300,000 - 420,000 % 300,000 leaves 180,000 ms,
    // so the next repeat comes at minute 10.
    const qint64 elapsed = qMax<qint64>(0, o.firstAlert.msecsTo(Clock::current().now()));
    if (!o.repeat)
        o.repeat = FRepeatTimers();
    o.repeat->start(period - elapsed % period, period, [this, &o] { repeatDue(o); });
}

// A hold skips this repeat but leaves the timer running, so repeats resume on the same grid once
// it ends.
void AlertPolicy::repeatDue(Outage& o) {
    if (!o.alertDue || holding(o.target))
        return;
    // The alert text is asked for anew, so an edit during the outage shows in the next repeat;
    // without that function the text of the first alert is used.
    const QString text = FAlertText ? FAlertText() : o.text;
    AlertMessage m =
        o.degraded ? degradedMessage(o.target, o.reason, o.since)
                   : downMessage(o.target, text, o.since, AlertMessage::Kind::Repeat, o.reason);
    m.mainHost = o.main;
    withPath(m, o.pathForms);
    fire(m, nullptr, false);
}

void AlertPolicy::cameUp(Outage& o, const QString& target, const QDateTime& at) {
    o.repeat.reset();
    const QString host = target.isEmpty() ? o.target : target;
    // Told even when no alert went or recovery messages are off, since the channel may still keep
    // something for this host. The end of a degraded state is not a link coming up and is left
    // out.
    if (!o.degraded)
        for (AlertChannel* c : std::as_const(FChannels))
            if (c->takesWholeMessages())
                c->linkCameUp(host, o.main);
    o.heldDue = false; // down and back inside a hold: nothing was sent, nothing follows
    // A link outage may owe a recovery without an alert of its own: the host was alerted as
    // degraded, went down, and came back before the down alert fell due. remove() also clears the
    // mark, so it is paid once.
    const bool owed = !o.degraded && FDegradedCut.remove(host);
    // alertDue is cleared even when recovery messages are off, so a second call for the same
    // outage sends nothing.
    if ((!std::exchange(o.alertDue, false) && !owed) || !FOnRecovery)
        return;
    const QDateTime end = at.isValid() ? at : Clock::current().now();
    const qint64 seconds = o.since.isValid() ? qMax<qint64>(0, o.since.secsTo(end)) : 0;
    AlertMessage m =
        o.degraded ? healthyMessage(host, o.since, seconds) : upMessage(host, o.since, seconds);
    m.mainHost = o.main;
    fire(m, nullptr, false);
}

void AlertPolicy::setMaintenance(QList<MaintenanceWindow> windows) {
    FHolds.setWindows(std::move(windows));
    checkHolds();
}

void AlertPolicy::setSilences(QList<HoldPeriod> silences) {
    FHolds.setSilences(std::move(silences));
    checkHolds();
}

// Asks about maintenance windows and silences for one host; the form without a host, used by the
// lanes, is about the uplink. An empty host is never held.
std::optional<HoldPeriod> AlertPolicy::holding(const QString& host) const {
    if (FHolds.empty() || host.isEmpty())
        return std::nullopt;
    return FHolds.holding(host, Clock::current().now());
}

// Compares the periods active now with those of the last look, reports ends before starts,
// releases alerts that are no longer held and arms the next look. It runs on every edit of the
// windows or silences and from its own timer.
void AlertPolicy::checkHolds() {
    namespace T = MaintenanceTexts;
    const QDateTime now = Clock::current().now();
    const QList<HoldPeriod> active = FHolds.activeAt(now);
    // Taken before FActiveHolds is overwritten below; the signal itself waits until the releases
    // are done.
    const bool changed = active != FActiveHolds;
    // A period moved (a window's end edited) is the same period: no line of its own.
    const auto among = [](const QList<HoldPeriod>& list, const HoldPeriod& p) {
        return std::any_of(list.cbegin(), list.cend(), [&](const HoldPeriod& q) {
            return q.by == p.by && q.host == p.host && q.from == p.from;
        });
    };
    for (const HoldPeriod& p : std::as_const(FActiveHolds))
        if (!among(active, p))
            emit line(p.by.isEmpty() ? txt(T::kSilenceEnds).arg(p.host)
                                     : txt(T::kWindowEnds).arg(p.by, p.host));
    for (const HoldPeriod& p : active)
        if (!among(FActiveHolds, p)) {
            const QString until = AlertMessage::shownTime(p.until);
            emit line(p.by.isEmpty() ? txt(T::kSilenceStarts).arg(p.host, until)
                                     : txt(T::kWindowStarts).arg(p.by, p.host, until));
        }
    FActiveHolds = active;
    // An outage whose alert the hold kept back and that still runs is alerted now.
    const auto release = [this](Outage& o) {
        // The end of one period is not enough: another one may still cover the host, so each
        // outage is asked about afresh.
        if (o.heldDue && !o.alertDue && !holding(o.target))
            stillBad(o);
    };
    release(FMain);
    for (auto& [host, o] : FTargets)
        release(o);
    for (auto& [host, o] : FDegraded)
        release(o);
    // Looked at again at the next change, and each minute in case the wall clock jumps.
    constexpr qint64 kAtMostMs = 60'000;
    if (FHolds.empty()) {
        FHoldCheck.reset();
    } else {
        const QDateTime next = FHolds.nextChange(now);
        // A change 20 s away gives 20,000 ms, one 10 minutes away is cut to 60,000, and one
        // already due gives 1, so the timer never gets zero or a negative delay.
        const qint64 ms =
            next.isValid() ? qBound<qint64>(1, now.msecsTo(next), kAtMostMs) : kAtMostMs;
        if (!FHoldCheck)
            FHoldCheck = FRepeatTimers();
        FHoldCheck->start(ms, kAtMostMs, [this] { checkHolds(); });
    }
    if (changed)
        emit holdsChanged();
}

// Sends the alert a hold kept back. The outage keeps its original start, so the duration includes
// the held time, while repeats count from now.
void AlertPolicy::stillBad(Outage& o) {
    namespace T = MaintenanceTexts;
    const bool window = !o.heldBy.isEmpty();
    o.heldDue = false;
    o.alertDue = true;
    o.firstAlert = Clock::current().now();
    armRepeat(o);
    AlertMessage m =
        o.degraded ? degradedMessage(o.target, o.reason, o.since)
                   : downMessage(o.target, o.text, o.since, AlertMessage::Kind::Down, o.reason);
    const QString note =
        txt(o.degraded ? (window ? T::kStillDegradedWindow : T::kStillDegradedSilence)
                       : (window ? T::kStillDownWindow : T::kStillDownSilence));
    // Added to both: text is what people read, note lets a channel with texts of its own add the
    // same words. The path comes after it.
    m.text += note;
    m.note += note;
    m.mainHost = o.main;
    withPath(m, o.pathForms);
    fire(m, nullptr, false);
    if (!o.degraded)
        emit stillDownAfterHold(o.target);
}

void AlertPolicy::setUplinkUp(bool up) {
    if (up == FUplinkUp)
        return;
    FUplinkUp = up;
    // A new uplink outage gets its full holding time again, even if the last one ran past the
    // limit.
    FHeldTooLong = false;
    if (!up) {
        FUplinkDownSince = Clock::current().now();
        if (!FHoldTimer) {
            FHoldTimer = std::make_unique<QTimer>();
            FHoldTimer->setSingleShot(true);
            connect(FHoldTimer.get(), &QTimer::timeout, this, [this] {
                // Set before release(), which pumps the lanes, and each of them asks holding()
                // again before it sends.
                FHeldTooLong = true;
                release(heldTooLongNote(
                    qMax<qint64>(0, FUplinkDownSince.secsTo(Clock::current().now()))));
            });
        }
        FHoldTimer->start(FHoldMaxMs);
        return;
    }
    if (FHoldTimer)
        FHoldTimer->stop();
    // Messages already let go at the time limit are no longer marked held, so they do not get a
    // second note.
    release(heldNote(qMax<qint64>(0, FUplinkDownSince.secsTo(Clock::current().now()))));
}

// What waited goes now, its figures as of now (not of when it fell due), with the note.
void AlertPolicy::release(const QString& note) {
    const QDateTime now = Clock::current().now();
    for (auto& [key, d] : FDeliveries) {
        for (Pending& p : d->queue)
            if (std::exchange(p.held, false)) {
                p.message.text += note;
                p.message.note += note;
                // A host down since 12:00:00 whose alert is released at 12:10:00 now says 600 s,
                // whatever it said when queued. A recovery keeps its figure, as that outage is
                // over.
                if (p.message.linkDown() && p.message.since.isValid())
                    p.message.downSeconds = qMax<qint64>(0, p.message.since.secsTo(now));
            }
        // Lets the next uplink hold announce itself again.
        d->holdSaid = false;
    }
    for (auto& [key, d] : FDeliveries)
        pump(*d);
}

void AlertPolicy::sendTest(AlertChannel* channel) {
    fire(testMessage(), channel, true);
}

// Queues a copy for each recipient, or one for each whole-message channel. With only set, the
// other channels are passed over. A test skips the uplink hold and retries, and whole-message
// channels do not get it.
void AlertPolicy::fire(const AlertMessage& untagged, AlertChannel* only, bool test) {
    AlertMessage message = untagged;
    if (const QString tag = FSenderTag ? PeerText::oneLine(FSenderTag().trimmed()) : QString();
        !tag.isEmpty()) {
        message.text = tag + QLatin1String(AlertTexts::kTagSeparator) + message.text;
        message.tag = tag;
    }
    for (AlertChannel* channel : std::as_const(FChannels)) {
        if (only && channel != only)
            continue;
        if (channel->takesWholeMessages()) {
            // Nobody to reach (no number checked): nothing waits and nothing is said.
            if (test || channel->recipients().isEmpty())
                continue;
            // The main host's lane apart, even when it is also named among the targets.
            Delivery& d = lane(channel, message.mainHost ? QString() : message.host);
            d.queue.append(Pending{message, false, false});
            if (d.queue.size() > kMaxWaiting)
                d.queue.removeFirst(); // held the longest; the channel keeps only the newest too
            pumpWhole(d);
            continue;
        }
        for (const QString& recipient : channel->recipients()) {
            Delivery& d = lane(channel, recipient);
            d.queue.append(Pending{message, test, false});
            if (d.queue.size() > kMaxWaiting) {
                // The head may be under way or between tries: the oldest behind it goes.
                const Pending dropped = d.queue.takeAt(1);
                report(d, dropped, false, txt(AlertTexts::kTooManyWaiting),
                       QLatin1String(FailureKinds::kDropped));
            }
            pump(d);
        }
    }
}

// Creates the lane on first use and keeps it when its queue runs empty. The Delivery is held by
// pointer, so its address stays fixed, which the retry timer's callback relies on.
AlertPolicy::Delivery& AlertPolicy::lane(AlertChannel* channel, const QString& key) {
    auto& slot = FDeliveries[Key(channel, key)];
    if (!slot) {
        slot = std::make_unique<Delivery>();
        slot->channel = channel;
        slot->recipient = key;
    }
    return *slot;
}

// A whole message goes to its channel at once, unless the uplink holds it.
void AlertPolicy::pumpWhole(Delivery& d) {
    if (d.queue.isEmpty())
        return;
    if (d.channel->needsUplink() && holding()) {
        for (Pending& p : d.queue)
            p.held = true;
        // Only the first message of a hold is announced to the channel; later ones for this host
        // wait behind it in silence.
        if (!std::exchange(d.holdSaid, true))
            d.channel->heldForUplink(d.queue.first().message);
        return;
    }
    // Nothing remains in the lane after the handover, so outcome and retries are the channel's
    // affair, reported through delivered().
    while (!d.queue.isEmpty())
        d.channel->sendWhole(d.queue.takeFirst().message);
}

// The one gate for sending, and harmless to call at any time: it does nothing while an attempt is
// out, a retry is pending or the queue is empty. This keeps a recipient's messages in order, one
// at a time.
void AlertPolicy::pump(Delivery& d) {
    if (d.channel->takesWholeMessages()) {
        pumpWhole(d);
        return;
    }
    if (d.inFlight || d.queue.isEmpty() || (d.retry && d.retry->isActive()))
        return;
    Pending& head = d.queue.first();
    if (!head.test && d.channel->needsUplink() && holding()) {
        // Marks the messages behind the head too, so each gets the note on release. Tests are left
        // unmarked, though one queued behind a held head still waits for it.
        for (Pending& p : d.queue)
            p.held = p.held || !p.test;
        if (!std::exchange(d.holdSaid, true))
            emit line(txt(AlertTexts::kWaitingForUplink).arg(d.channel->name(), d.recipient));
        return;
    }
    // Only the first try of a message starts the retry window; later tries are measured against
    // it.
    if (d.failures == 0)
        d.firstAttempt = Clock::current().now();
    d.inFlight = true;
    d.channel->send(head.message, d.recipient);
}

void AlertPolicy::channelFinished(AlertChannel* channel, const QString& recipient, bool sent,
                                  const QString& reason, const QString& kind) {
    // Read even for a result that is ignored below, so a stale hint cannot delay a later message.
    const qint64 asked = takeRetryHint(channel, recipient); // taken whatever follows
    const auto it = FDeliveries.find(Key(channel, recipient));
    if (it == FDeliveries.end() || !it->second->inFlight)
        return;
    Delivery& d = *it->second;
    // Cleared before any branch below, as pump() returns at once while it is set.
    d.inFlight = false;
    const Pending& head = d.queue.first();
    if (sent || head.test) {
        finish(d, sent, reason, kind);
        return;
    }
    if (channel->needsUplink() && holding()) {
        // Lost with the uplink: no try is counted, it goes when the uplink is back.
        pump(d);
        return;
    }
    // n counts the earlier failures. With the constructor's delays, tries follow 10, 30 and 90 s
    // after the failures, and the fourth failure is final.
    const int n = d.failures++;
    if (n < FRetryDelaysMs.size()) {
        // Not before the peer asked (bounded by the channel), within the window below.
        const int delay = int(qMax<qint64>(FRetryDelaysMs.at(n), asked));
        const QDateTime next = Clock::current().now().addMSecs(delay);
        // A repeat of the alert is coming anyway: do not try beyond it.
        const bool inWindow =
            FRepeatMinutes <= 0 || next < d.firstAttempt.addSecs(qint64(FRepeatMinutes) * 60);
        if (inWindow) {
            if (!d.retry) {
                d.retry = std::make_unique<QTimer>();
                d.retry->setSingleShot(true);
                // The timer belongs to the lane, so the reference it captures cannot outlive it.
                connect(d.retry.get(), &QTimer::timeout, this, [this, &d] { pump(d); });
            }
            emit line(txt(AlertTexts::kRetrying)
                          .arg(channel->name(), recipient, QString::number((delay + 999) / 1000),
                               PeerText::oneLine(reason)));
            d.retry->start(delay);
            return;
        }
    }
    finish(d, false, reason, kind);
}

void AlertPolicy::finish(Delivery& d, bool sent, const QString& reason, const QString& kind) {
    // Taken off and the failure count cleared before pump(), so the next message starts with its
    // own tries and window.
    const Pending done = d.queue.takeFirst();
    d.failures = 0;
    report(d, done, sent, reason, kind);
    pump(d);
}

void AlertPolicy::report(const Delivery& d, const Pending& p, bool sent, const QString& reason,
                         const QString& kind) {
    AlertOutcome o;
    o.channel = d.channel->name();
    o.recipient = d.recipient;
    o.host = p.message.host;
    o.sent = sent;
    o.reason = sent ? QString() : PeerText::oneLine(reason);
    o.kind = sent ? QString() : kind;
    o.messageKind = p.message.kind;
    // A test's result goes only to testOutcome: no line, and no outcome() that would count it as
    // an alert.
    if (p.test) {
        emit testOutcome(o);
        return;
    }
    emit line(sent ? txt(AlertTexts::kSent).arg(o.channel, o.recipient)
                   : txt(AlertTexts::kFailed).arg(o.channel, o.recipient, o.reason));
    emit outcome(o);
}
