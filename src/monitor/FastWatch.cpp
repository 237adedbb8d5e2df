/*
 * Sends an echo every period without waiting for earlier ones, and judges each at most once: by
 * its result or by its deadline, whichever comes first. Out holds the echoes whose result has not
 * come, lost ones included; one single-shot timer serves them all, set to the nearest deadline.
 * Replies feed Rto, which sets the deadlines of later echoes.
 */
#include "monitor/FastWatch.h"

#include "platform/Clock.h"

#include <QPointer>
#include <algorithm>
#include <limits>

FastWatch::FastWatch(const QString& host, HostEchoes& echoes, QObject* parent)
    : TargetWatch(host, kThreshold, echoes, parent) {
    Monotonic.start();
    SendTimer.setInterval(kPeriodMs);
    SendTimer.setTimerType(Qt::PreciseTimer);
    connect(&SendTimer, &QTimer::timeout, this, &FastWatch::send);
    DeadlineTimer.setSingleShot(true);
    DeadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&DeadlineTimer, &QTimer::timeout, this, &FastWatch::deadlines);
    DownTimer.setInterval(1000);
    connect(&DownTimer, &QTimer::timeout, this, &FastWatch::downSecond);
    // The count restarts with each outage, so its first downTick carries 1, a second after the
    // link went down.
    connect(this, &TargetWatch::wentDown, this, [this] {
        DownTicks = 0;
        DownTimer.start();
    });
    connect(this, &TargetWatch::cameUp, &DownTimer, &QTimer::stop);
}

FastWatch::~FastWatch() {
    stop();
}

void FastWatch::start() {
    stop();
    Judge.start();
    SendTimer.start();
    send();
}

void FastWatch::stop() {
    SendTimer.stop();
    DeadlineTimer.stop();
    DownTimer.stop();
    for (const InFlight& e : Out)
        Echoes.cancel(e.id);
    Out.clear();
}

void FastWatch::send() {
    InFlight e;
    e.sentAt = Clock::current().now();
    e.deadlineMs = Monotonic.elapsed() + Rto.timeoutMs();
    // The callback needs a key that is fixed before send() returns the id.
    e.key = ++NextKey;
    QPointer<FastWatch> self(this);
    // The engine waits up to the ceiling, so a late reply still reaches the timer.
    e.id = Echoes.send(Host, RetransmitTimer::kMaxMs,
                       [self, key = e.key](const HostEchoes::Result& r) {
                           if (self)
                               self->echoDone(key, r);
                       });
    Out.push_back(e);
    armDeadline();
}

void FastWatch::echoDone(std::uint64_t key, const HostEchoes::Result& result) {
    const auto it =
        std::find_if(Out.begin(), Out.end(), [key](const InFlight& e) { return e.key == key; });
    if (it == Out.end())
        return;
    // Copied and removed before the verdict, because a listener may call stop(), which empties
    // Out.
    const InFlight e = *it;
    Out.erase(it);
    if (result.replied)
        Rto.sample(result.roundTripUs);
    // A late reply only teaches the timer; its echo was judged lost already.
    if (!e.lost)
        verdict(result, result.replied, e.sentAt);
    armDeadline();
}

void FastWatch::deadlines() {
    const qint64 now = Monotonic.elapsed();
    // Judged in the order they were sent.
    for (std::size_t i = 0; i < Out.size(); ++i) {
        InFlight& e = Out[i];
        if (e.lost || e.deadlineMs > now)
            continue;
        // Marked, not removed: a later result still finds the entry, and its verdict is not given
        // twice.
        e.lost = true;
        HostEchoes::Result timedOut{};
        verdict(timedOut, false, e.sentAt);
        if (Out.empty())
            return; // stopped by whoever heard the verdict
    }
    armDeadline();
}

// With deadlines at 1200 and 1700 and the clock at 1000 the timer starts for 200 ms; a deadline
// already past gives 0, so it fires on the next turn of the loop.
void FastWatch::armDeadline() {
    qint64 next = std::numeric_limits<qint64>::max();
    for (const InFlight& e : Out)
        if (!e.lost)
            next = std::min(next, e.deadlineMs);
    if (next == std::numeric_limits<qint64>::max()) {
        DeadlineTimer.stop();
        return;
    }
    DeadlineTimer.start(int(std::max<qint64>(0, next - Monotonic.elapsed())));
}

void FastWatch::downSecond() {
    if (Judge.down())
        emit downTick(++DownTicks);
    else
        DownTimer.stop();
}
