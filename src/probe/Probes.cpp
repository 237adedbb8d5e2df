/*
 * Starts probes, judges each one once and cleans up after them. A URL is parsed, its target made
 * into a probe, and the run kept in a map under a fresh number until the probe finishes or is
 * cancelled. The verdict and the judge timer race for the done callback: the first takes it out,
 * and an empty done marks the run as judged, so a reply after that goes to late. The signal
 * handlers hold the number rather than a pointer, since the run may be gone by the time they are
 * called.
 */
#include "probe/Probes.h"

#include "probe/DnsProbe.h"
#include "probe/HttpProbe.h"
#include "probe/ProbeTexts.h"
#include "probe/TcpProbe.h"

#include <QTimer>

struct Probes::Run {
    std::unique_ptr<Probe> probe;
    Done done; // emptied once judged
    Late late;
    QTimer judgeTimer; // the timeout
    QTimer endTimer;   // the late window's end
    int timeoutMs = 0;
    QString refusal; // why the URL is no target (no probe then)
};

namespace {

std::unique_ptr<Probe> make(const ProbeTarget& target, const CaFiles& authorities) {
    switch (target.kind) {
    case ProbeTarget::Kind::Tcp:
        return std::make_unique<TcpProbe>(target);
    case ProbeTarget::Kind::Http:
    case ProbeTarget::Kind::Https: {
        auto http = std::make_unique<HttpProbe>(target);
        if (!target.caFile.isEmpty())
            http->setAuthorities(authorities.find(target.caFile));
        return http;
    }
    case ProbeTarget::Kind::Dns:
        return std::make_unique<DnsProbe>(target);
    }
    // Reached only by a kind without a case above; a new kind needs one, as send() uses the result
    // without a null check.
    return nullptr;
}

} // namespace

Probes::Probes(QObject* parent) : QObject(parent) {}

Probes::~Probes() {
    cancelAll();
}

std::uint64_t Probes::send(const QString& url, int timeoutMs, Done done, int lateMs, Late late) {
    QString why;
    const auto target = ProbeTarget::parse(url, &why);
    if (target)
        return send(*target, timeoutMs, std::move(done), lateMs, std::move(late));
    // Judged at the next turn of the event loop, and cancellable until then like any probe.
    const std::uint64_t id = ++NextId;
    auto run = std::make_unique<Run>();
    run->done = std::move(done);
    run->refusal = why;
    run->judgeTimer.setSingleShot(true);
    connect(&run->judgeTimer, &QTimer::timeout, this, [this, id] { timedOut(id); });
    run->judgeTimer.start(0);
    Running.emplace(id, std::move(run));
    return id;
}

std::uint64_t Probes::send(const ProbeTarget& target, int timeoutMs, Done done, int lateMs,
                           Late late) {
    const std::uint64_t id = ++NextId;
    auto run = std::make_unique<Run>();
    run->probe = make(target, Authorities);
    run->done = std::move(done);
    run->late = std::move(late);
    run->timeoutMs = qMax(1, timeoutMs);
    Probe* p = run->probe.get();
    connect(p, &Probe::verdict, this, [this, id](const ProbeResult& r) { verdict(id, r); });
    connect(p, &Probe::finished, this, [this, id] { finished(id); });
    run->judgeTimer.setSingleShot(true);
    run->judgeTimer.setTimerType(Qt::PreciseTimer);
    connect(&run->judgeTimer, &QTimer::timeout, this, [this, id] { timedOut(id); });
    run->endTimer.setSingleShot(true);
    connect(&run->endTimer, &QTimer::timeout, p, &Probe::stop);
    run->judgeTimer.start(run->timeoutMs);
    // With a timeout of 1000 and lateMs 5000 the probe is judged at 1000 ms and stopped at 5000;
    // with lateMs 0 both fall at 1000.
    run->endTimer.start(qMax(run->timeoutMs, lateMs));
    // Entered before start(), so that a signal given during start() finds its run.
    Running.emplace(id, std::move(run));
    p->start();
    return id;
}

void Probes::verdict(std::uint64_t id, const ProbeResult& result) {
    const auto it = Running.find(id);
    if (it == Running.end())
        return;
    Run& run = *it->second;
    if (run.done) {
        run.judgeTimer.stop();
        // Taken out before the call: the callback may cancel this very probe, which destroys the
        // run, so the run is not used afterwards.
        const Done done = std::exchange(run.done, {});
        done(result);
    } else if (result.replied && run.late) {
        run.late(result.roundTripUs);
    }
}

void Probes::timedOut(std::uint64_t id) {
    const auto it = Running.find(id);
    if (it == Running.end() || !it->second->done)
        return;
    Run& run = *it->second;
    ProbeResult r;
    if (!run.probe) {
        r.error = run.refusal;
        r.kind = QLatin1String(ProbeTexts::kKindConnect);
        const Done done = std::move(run.done);
        Running.erase(it);
        done(r);
        return;
    }
    // The run stays in the map: its probe may still bring a reply within the late window.
    r.address = run.probe->address();
    r.error = run.probe->waitingFor(run.timeoutMs);
    r.kind = QLatin1String(ProbeTexts::kKindTimeout);
    const Done done = std::exchange(run.done, {});
    done(r);
}

void Probes::finished(std::uint64_t id) {
    const auto it = Running.find(id);
    if (it == Running.end())
        return;
    std::unique_ptr<Run> run = std::move(it->second);
    Running.erase(it);
    BytesRead += run->probe->bytesRead();
    // A probe that ended before its time without a verdict (never: each path gives one) would
    // leave its caller waiting: it is judged here all the same.
    if (run->done) {
        ProbeResult r;
        r.address = run->probe->address();
        r.error = run->probe->waitingFor(run->timeoutMs);
        r.kind = QLatin1String(ProbeTexts::kKindTimeout);
        run->done(r);
    }
    // This is called from the probe's own signal, so the probe is deleted later from the event
    // loop instead of together with the run.
    run->probe.release()->deleteLater();
}

void Probes::cancel(std::uint64_t probe) {
    const auto it = Running.find(probe);
    if (it == Running.end())
        return;
    std::unique_ptr<Run> run = std::move(it->second);
    Running.erase(it);
    if (!run->probe)
        return;
    // Disconnected before stop(), so that nothing stop() emits comes back to verdict() or
    // finished(); the bytes of a cancelled probe are therefore not added to BytesRead.
    run->probe->disconnect(this);
    run->probe->stop();
    run->probe.release()->deleteLater();
}

void Probes::cancelAll() {
    // cancel() erases the entry, so the first one is looked up anew each time.
    while (!Running.empty())
        cancel(Running.begin()->first);
}

std::size_t Probes::pending() const {
    std::size_t n = 0;
    for (const auto& [id, run] : Running)
        n += run->done ? 1 : 0;
    return n;
}
