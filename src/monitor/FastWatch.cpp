#include "monitor/FastWatch.h"

#include "platform/Clock.h"

#include <QPointer>
#include <algorithm>

FastWatch::FastWatch(const QString& host, ProbeTransport& probes, QObject* parent,
                     const FastRule& rule)
    : TargetWatch(host, rule.Lost, probes, parent), Rule(rule) {
    SendTimer.setInterval(Rule.periodMs());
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
    FirstKey = NextKey + 1;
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
    e.sentAt = Clock::current().nowUtc();
    e.key = ++NextKey;
    QPointer<FastWatch> self(this);
    // Judged at the timer's present timeout; listened for up to the late window.
    e.id = Probes.send(
        Host, Rto.timeoutMs(),
        [self, key = e.key](const ProbeTransport::Result& r) {
            if (self)
                self->echoDone(key, r);
        },
        kLateWindowMs,
        [self, key = e.key, sentAt = e.sentAt](std::int64_t roundTripUs) {
            if (self)
                self->lateReply(key, sentAt, roundTripUs);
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

// A late reply to an echo whose loss is not handed on yet waits for it.
void FastWatch::lateReply(std::uint64_t key, const QDateTime& sentAt, std::int64_t roundTripUs) {
    Rto.sample(roundTripUs);
    if (key < FirstKey)
        return; // the path's round trip still, but nothing of this start's host

    const auto it =
        std::find_if(Out.begin(), Out.end(), [key](const InFlight& e) { return e.key == key; });
    if (it != Out.end()) {
        it->lateUs = roundTripUs;
        return;
    }
    lateVerdict(QString(), roundTripUs, sentAt);
}

// Hands on the verdicts of the oldest echoes that have one; an echo still waiting holds back
// the verdicts of those sent after it.
void FastWatch::settle() {
    while (!Out.empty() && Out.front().result) {
        const InFlight e = std::move(Out.front());
        Out.pop_front();
        if (e.result->replied || !e.lateUs) {
            verdict(*e.result, e.result->replied, e.sentAt);
        } else {
            // Lost by its deadline and answered since: the loss and its reply at once, so the
            // loss alone never reports down.
            lateVerdict(e.result->address, *e.lateUs, e.sentAt, &*e.result);
        }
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
