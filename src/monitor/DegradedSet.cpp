/*
 * Keeps one judge and one single-shot alert timer for each host and turns the judges' changes into
 * text lines and signals. setHosts decides which hosts have an entry; judged and answeredLate feed
 * echoes to the entry's judge, and report acts on the change it returns. wentDown suspends the
 * judging of losses until a reply is accepted again. Echoes for a host without an entry are
 * ignored.
 */
#include "monitor/DegradedSet.h"

#include "monitor/DegradedTexts.h"

namespace T = DegradedTexts;

namespace {

QString hhmmss(qint64 seconds) {
    // A negative span prints as 00:00:00. 3725 s gives 01:02:05, and 100 hours or more simply take
    // more digits, as 2 is a minimum width.
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

DegradedSet::DegradedSet(QObject* parent) : QObject(parent) {}

DegradedSet::~DegradedSet() = default;

void DegradedSet::setSettings(const DegradedSettings& settings) {
    if (settings == Settings)
        return;
    Settings = settings;
    // setHosts leaves existing entries alone, so they must go for the judges to be constructed
    // with the new settings. stop() comes first because it needs the entries to emit Cleared for
    // the degraded ones.
    stop();
    Hosts.clear();
    setHosts(Targets, MainHost);
}

void DegradedSet::setHosts(const QStringList& targets, const QString& mainHost) {
    Targets = targets;
    MainHost = mainHost;
    QStringList wanted;
    if (Settings.Targets)
        wanted = targets;
    // A main host that is also among the targets is judged through that list even with Main off.
    if (Settings.Main && !mainHost.isEmpty() && !wanted.contains(mainHost))
        wanted.append(mainHost);
    for (auto it = Hosts.begin(); it != Hosts.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second->Judge.degraded())
            emit Cleared(it->first, {}); // no longer judged: its alert ends without a message
        it = Hosts.erase(it);
    }
    for (const QString& host : wanted) {
        // A host already present keeps its judge, its window and a running alert; a name listed
        // twice gets one entry.
        if (Hosts.count(host))
            continue;
        auto h = std::make_unique<Host>(Settings);
        h->Alert.setSingleShot(true);
        // The timer belongs to the Host entry, so erasing the entry also ends its pending alert.
        connect(&h->Alert, &QTimer::timeout, this, [this, host] { emit AlertDue(host); });
        Hosts.emplace(host, std::move(h));
    }
}

DegradedSet::Host* DegradedSet::find(const QString& host) const {
    const auto it = Hosts.find(host);
    return it == Hosts.end() ? nullptr : it->second.get();
}

void DegradedSet::judged(const EchoOutcome& o) {
    Host* h = find(o.Target);
    if (!h || (h->Down && !o.Success))
        return;
    h->Down = false;
    h->LastAtMs = o.Time.toMSecsSinceEpoch();
    report(o, *h, h->Judge.add(h->LastAtMs, o.Success, double(o.RoundTripUs) / 1000.0));
}

void DegradedSet::answeredLate(const EchoOutcome& o) {
    Host* h = find(o.Target);
    if (!h)
        return;
    const qint64 atMs = o.Time.toMSecsSinceEpoch();
    // The send time is worked back from the outcome's Time: 10000 ms with a round trip of 250700
    // us gives 10000 - 250 - 1 = 9749. The extra millisecond covers the fraction the division
    // drops, so the result is not later than the real sending.
    const qint64 sentAtMs = atMs - o.RoundTripUs / 1000 - 1;
    // An echo sent before the outage was reported says nothing of it: the host is still down.
    if (h->Down && sentAtMs < h->DownAfterMs)
        return;
    h->Down = false;
    report(o, *h, h->Judge.answeredLate(atMs, sentAtMs, double(o.RoundTripUs) / 1000.0));
}

void DegradedSet::report(const EchoOutcome& o, Host& h, DegradedJudge::Change change) {
    if (change == DegradedJudge::Change::Raised) {
        const QString reason = h.Judge.reasonText();
        emit line(T::LinkDegraded.arg(o.Target, reason));
        emit Raised(o.Target, o.Time, reason);
        // With AlertAfterMinutes at 0 the timer fires on the next pass of the event loop, not
        // inside this call.
        h.Alert.start(Settings.AlertAfterMinutes * 60'000);
    } else if (change == DegradedJudge::Change::Cleared) {
        end(o.Target, h, o.Time);
    }
}

void DegradedSet::end(const QString& host, Host& h, const QDateTime& at) {
    h.Alert.stop();
    if (at.isValid()) {
        // The judge has already reported the change here, so its sinceMs() must still hold the
        // start of the stretch that just ended.
        const qint64 seconds = (at.toMSecsSinceEpoch() - h.Judge.sinceMs()) / 1000;
        emit line(T::LinkHealthy.arg(host, hhmmss(seconds)));
    }
    emit Cleared(host, at);
}

void DegradedSet::wentDown(const QString& host) {
    Host* h = find(host);
    if (!h)
        return;
    // Read before reset(), which makes the judge forget that the host was degraded.
    const bool was = h->Judge.degraded();
    h->Judge.reset();
    h->Down = true;
    h->DownAfterMs = h->LastAtMs;
    // The invalid time makes end() skip the healthy line and emit Cleared alone.
    if (was)
        end(host, *h, {});
}

void DegradedSet::setBaseline(const QString& host, std::optional<DegradedBaseline> baseline) {
    if (Host* h = find(host))
        h->Judge.setBaseline(baseline);
}

// A host still degraded ends without a line or a message: its alert and its series with it.
void DegradedSet::stop() {
    // The entries themselves stay, so later echoes are judged again without another setHosts.
    for (auto& [host, h] : Hosts) {
        h->Alert.stop();
        const bool was = h->Judge.degraded();
        h->Judge.reset();
        h->Down = false;
        if (was)
            emit Cleared(host, {});
    }
}

bool DegradedSet::degraded(const QString& host) const {
    const Host* h = find(host);
    return h && h->Judge.degraded();
}

std::optional<qint64> DegradedSet::degradedSinceMs(const QString& host) const {
    const Host* h = find(host);
    if (!h || !h->Judge.degraded())
        return std::nullopt;
    return h->Judge.sinceMs();
}

QStringList DegradedSet::hosts() const {
    QStringList all;
    // The map yields the hosts in string order, not in the order setHosts received them.
    for (const auto& [host, h] : Hosts)
        all.append(host);
    return all;
}
