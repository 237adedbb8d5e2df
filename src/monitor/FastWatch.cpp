#include "monitor/FastWatch.h"

#include "platform/Clock.h"

#include <QPointer>
#include <algorithm>

FastWatch::FastWatch(const QString& host, ProbeTransport& probes, QObject* parent)
    : TargetWatch(host, kThreshold, probes, parent) {
    SendTimer.setInterval(kPeriodMs);
    SendTimer.setTimerType(Qt::PreciseTimer);
    connect(&SendTimer, &QTimer::timeout, this, &FastWatch::send);
    DownTimer.setInterval(1000);
    connect(&DownTimer, &QTimer::timeout, this, &FastWatch::downSecond);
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
    DownTimer.stop();
    for (const InFlight& e : Out)
        Probes.cancel(e.id);
    Out.clear();
}

void FastWatch::send() {
    InFlight e;
    e.sentAt = Clock::current().now();
    e.key = ++NextKey;
    QPointer<FastWatch> self(this);
    // Judged at the timer's present timeout; listened for up to its ceiling, so that a late
    // reply still teaches the timer.
    e.id = Probes.send(
        Host, Rto.timeoutMs(),
        [self, key = e.key](const ProbeTransport::Result& r) {
            if (self)
                self->echoDone(key, r);
        },
        RetransmitTimer::kMaxMs,
        [self](std::int64_t roundTripUs) {
            if (self)
                self->Rto.sample(roundTripUs);
        });
    Out.push_back(std::move(e));
}

void FastWatch::echoDone(std::uint64_t key, const ProbeTransport::Result& result) {
    const auto it =
        std::find_if(Out.begin(), Out.end(), [key](const InFlight& e) { return e.key == key; });
    if (it == Out.end())
        return;
    if (result.replied)
        Rto.sample(result.roundTripUs);
    it->result = result;
    settle();
}

// Hands on the verdicts of the oldest echoes that have one; an echo still waiting holds back
// the verdicts of those sent after it.
void FastWatch::settle() {
    while (!Out.empty() && Out.front().result) {
        const InFlight e = std::move(Out.front());
        Out.pop_front();
        verdict(*e.result, e.result->replied, e.sentAt);
        if (!SendTimer.isActive())
            return; // stopped by whoever heard the verdict
    }
}

void FastWatch::downSecond() {
    if (Judge.down())
        emit downTick(++DownTicks);
    else
        DownTimer.stop();
}
