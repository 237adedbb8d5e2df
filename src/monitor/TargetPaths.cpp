/*
 * Turns echo results of watched hosts into path traces and into words about where a path stops.
 * judged starts a trace at the first reply and at the first failure after replies, while check,
 * run by a timer, starts the routine ones that are due. They go out through startTrace and come
 * back in traceEnded, which keeps the path, emits the news and releases the callbacks held by
 * whenOutageTraced. State is kept per host name, and echo results count only for names given to
 * keepHosts while tracing is on.
 */
#include "monitor/TargetPaths.h"

#include "monitor/PathReport.h"
#include "monitor/PathTexts.h"
#include "platform/Clock.h"

#include <QHostAddress>

namespace {

// How often due traces are looked for.
constexpr int kCheckMs = 5000;

} // namespace

struct TargetPaths::Host {
    QString address; // the literal, or where the name's replies came from
    bool up = false;
    // Cleared by the next reply, so it also tells traceEnded whether an outage trace is still
    // wanted.
    bool suspect = false; // an echo failed while up: an outage may be starting
    bool down = false;
    bool tracing = false;
    // Set only together with tracing; it marks the running trace as one that alerts and the DOWN
    // line may wait for.
    bool outageTracing = false;
    bool lineOwed = false; // the DOWN line went without the path
    QDateTime since;       // the first failed echo
    // Forever keeps routine traces off until the first reply sets it to now.
    QDeadlineTimer due{QDeadlineTimer::Forever};
    std::optional<TracedPath> lastGood;
    std::optional<TracedPath> atOutage;
    // Stay after the outage ends, until the next suspected one clears them; outageForms therefore
    // checks the state before giving them out.
    QStringList forms;
    std::vector<std::function<void()>> waiting;
    std::unique_ptr<QTimer> waitLimit;
};

TargetPaths::TargetPaths(QObject* parent)
    : QObject(parent), Tracer(std::make_unique<PathTracer>()) {
    connect(&Checker, &QTimer::timeout, this, &TargetPaths::check);
}

TargetPaths::~TargetPaths() {
    // Ends the traces while the hosts and the timer their callbacks use still exist.
    stop();
}

// Turning tracing off also empties the watched list, so keepHosts has to be called again once it
// is back on.
void TargetPaths::setSettings(const PathSettings& settings) {
    Settings = settings;
    if (!Settings.on())
        stop();
}

void TargetPaths::setTracerLimits(const PathTracer::Limits& limits) {
    Tracer->cancelAll();
    // Cancelled traces do not come back through traceEnded, so their flags are cleared here; a
    // flag left set would keep the host from being traced again.
    for (auto& [name, h] : Hosts)
        h->tracing = h->outageTracing = false;
    Tracer = std::make_unique<PathTracer>(limits);
}

int TargetPaths::periodMs() const {
    return PeriodOverrideMs > 0 ? PeriodOverrideMs : Settings.EveryMinutes * 60'000;
}

void TargetPaths::stop() {
    Checker.stop();
    Tracer->cancelAll();
    Hosts.clear();
    Watched.clear();
}

void TargetPaths::keepHosts(const QStringList& hosts) {
    Watched = QSet<QString>(hosts.begin(), hosts.end());
    for (auto it = Hosts.begin(); it != Hosts.end();) {
        if (hosts.contains(it->first)) {
            ++it;
            continue;
        }
        // The tracer knows a trace by its address, so it is cancelled before the entry holding
        // that address goes.
        if (!it->second->address.isEmpty())
            Tracer->cancel(QHostAddress(it->second->address));
        it = Hosts.erase(it);
    }
}

TargetPaths::Host& TargetPaths::hostOf(const QString& host) {
    auto& h = Hosts[host];
    // A host given by name gets no address here; startTrace does nothing for it until a first
    // reply supplies one.
    if (!h) {
        h = std::make_unique<Host>();
        if (!QHostAddress(host).isNull())
            h->address = QHostAddress(host).toString();
    }
    return *h;
}

const TargetPaths::Host* TargetPaths::find(const QString& host) const {
    const auto it = Hosts.find(host);
    return it == Hosts.end() ? nullptr : it->second.get();
}

void TargetPaths::judged(const QString& host, const EchoOutcome& outcome) {
    if (!Settings.on() || !Watched.contains(host))
        return;
    Host& h = hostOf(host);
    if (outcome.Success) {
        // A name is traced where its replies come from.
        if (h.address.isEmpty() || QHostAddress(host).isNull())
            h.address = QHostAddress(outcome.ReplyFrom).toString();
        h.suspect = false;
        if (!h.up) {
            h.up = true;
            h.due = QDeadlineTimer(0); // the first good path, now
            check();
        }
        // At 10 minutes the timer runs every 5 seconds; a period shorter than that becomes the
        // timer's own interval.
        if (!Checker.isActive())
            Checker.start(std::min(kCheckMs, periodMs()));
        return;
    }
    // Only the first failure of a run starts a trace, and later ones leave its start time and
    // result alone.
    if (!h.up || h.suspect || h.down)
        return;
    h.suspect = true;
    h.since = outcome.Time.toLocalTime();
    h.atOutage.reset();
    h.forms.clear();
    h.lineOwed = false;
    startTrace(host, true);
}

void TargetPaths::wentDown(const QString& host) {
    if (!Settings.on() || !Watched.contains(host))
        return;
    Host& h = hostOf(host);
    h.down = true;
    h.up = false;
    // A host down from the start never had a failed echo while up: its path is traced now.
    if (!h.outageTracing && !h.atOutage) {
        if (!h.since.isValid())
            h.since = Clock::current().now();
        startTrace(host, true);
        // The DOWN line went before this: the path follows it.
        h.lineOwed = h.outageTracing;
    }
}

// A trace still running is not cancelled: traceEnded finds the host neither suspect nor down and
// drops the result. Waiting callbacks are discarded without being run.
void TargetPaths::cameUp(const QString& host) {
    const auto it = Hosts.find(host);
    if (it == Hosts.end())
        return;
    Host& h = *it->second;
    h.down = h.suspect = false;
    h.lineOwed = false;
    h.since = {};
    h.waiting.clear();
    if (h.waitLimit)
        h.waitLimit->stop();
}

void TargetPaths::startTrace(const QString& host, bool outage) {
    Host& h = hostOf(host);
    if (h.address.isEmpty())
        return;
    const QHostAddress target(h.address);
    if (h.tracing) {
        if (!outage || h.outageTracing)
            return;
        // The outage's trace goes first: the routine one is dropped.
        Tracer->cancel(target);
        h.tracing = false;
    }
    const auto started = Tracer->trace(
        target, [this, host, outage](const TracedPath& p) { traceEnded(host, outage, p); });
    if (started != PathTracer::Start::Started) {
        if (outage)
            runWaiting(h); // no trace to wait for
        return;
    }
    // Set after trace() returns, so the callback must come later than that; otherwise the flags
    // traceEnded cleared would be set again.
    h.tracing = true;
    h.outageTracing = outage;
}

// Looks the host up by name, since it may have been forgotten while the trace ran.
void TargetPaths::traceEnded(const QString& host, bool outage, const TracedPath& path) {
    const auto it = Hosts.find(host);
    if (it == Hosts.end())
        return;
    Host& h = *it->second;
    h.tracing = h.outageTracing = false;
    if (!path.valid())
        return runWaiting(h);
    if (outage) {
        if (!h.suspect && !h.down)
            return runWaiting(h); // the host answered again meanwhile
        h.atOutage = path;
        emit traced(host, path, true, 0);
        // The forms are stored before the callbacks run, because those may ask outageForms for
        // them.
        h.forms = PathReport::outageForms(host, h.lastGood ? &*h.lastGood : nullptr, path, h.since);
        if (h.lineOwed && !h.forms.isEmpty())
            emit line(h.forms.first());
        h.lineOwed = false;
        runWaiting(h);
        return;
    }
    if (!h.up)
        return;
    // Renewed before the path is judged, so a partial trace waits a full period instead of being
    // repeated at the next check.
    h.due = QDeadlineTimer(periodMs());
    if (!path.reached)
        return; // a partial trace of a host that answers says nothing of its route
    // Stays 0 for the first good path, which has nothing to differ from; a result of 4 is
    // announced as a change at hop 4.
    const int hop = h.lastGood ? TracedPath::firstChange(*h.lastGood, path) : 0;
    h.lastGood = path;
    emit traced(host, path, false, hop);
    if (hop) {
        emit line(PathReport::changed(host, hop));
        emit routeChanged(host, hop);
    }
}

void TargetPaths::check() {
    // A routine trace that could not start leaves its due time expired, so the next check tries
    // again.
    for (auto& [name, h] : Hosts)
        if (h->up && !h->suspect && !h->tracing && h->due.hasExpired())
            startTrace(name, false);
}

QString TargetPaths::downSuffix(const QString& host) {
    const auto it = Hosts.find(host);
    if (it == Hosts.end() || !Settings.on())
        return {};
    Host& h = *it->second;
    if (!h.forms.isEmpty())
        return PathTexts::Separator + h.forms.first();
    // Asking has an effect: while the outage trace runs, this makes traceEnded emit the path as a
    // line of its own.
    h.lineOwed = h.outageTracing;
    return {};
}

QString TargetPaths::downLine(const QString& host) {
    const QString suffix = downSuffix(host);
    // Removes the separator again; a late path is owed here too, through downSuffix.
    return suffix.isEmpty() ? suffix : suffix.mid(PathTexts::Separator.size());
}

QStringList TargetPaths::outageForms(const QString& host) const {
    const Host* h = find(host);
    return h && (h->down || h->suspect) ? h->forms : QStringList();
}

void TargetPaths::whenOutageTraced(const QString& host, std::function<void()> then) {
    const auto it = Hosts.find(host);
    if (it == Hosts.end() || !it->second->outageTracing) {
        then();
        return;
    }
    Host& h = *it->second;
    h.waiting.push_back(std::move(then));
    if (!h.waitLimit) {
        h.waitLimit = std::make_unique<QTimer>();
        h.waitLimit->setSingleShot(true);
        // Captures the name rather than the entry, which may be gone when the timer fires.
        connect(h.waitLimit.get(), &QTimer::timeout, this, [this, host] {
            const auto found = Hosts.find(host);
            if (found != Hosts.end())
                runWaiting(*found->second);
        });
    }
    // Later callbacks share the running limit: one added 2 seconds after the first waits at most 3
    // more.
    if (!h.waitLimit->isActive())
        h.waitLimit->start(kAlertWaitMs);
}

void TargetPaths::runWaiting(Host& h) {
    if (h.waitLimit)
        h.waitLimit->stop();
    // The list is emptied before the calls, so a callback may queue another or have the host
    // forgotten without disturbing this loop.
    const auto waiting = std::exchange(h.waiting, {});
    for (const auto& then : waiting)
        then();
}

std::optional<TracedPath> TargetPaths::lastGood(const QString& host) const {
    const Host* h = find(host);
    return h ? h->lastGood : std::nullopt;
}

std::optional<TracedPath> TargetPaths::atOutage(const QString& host) const {
    const Host* h = find(host);
    return h ? h->atOutage : std::nullopt;
}
