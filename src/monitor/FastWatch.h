#pragma once

#include "monitor/RetransmitTimer.h"
#include "monitor/TargetWatch.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <optional>

// The fast rule: five echoes a second, down after six lost in a row, up at the first reply.
// Each echo is lost when no reply came within the path's retransmission timeout, as the engine
// judges it (by the kernel's receive time, after reading every reply already waiting); a reply
// that comes later (within the timer's ceiling) still teaches the timer the path's round trip.
// Verdicts are handed on in the order the echoes were sent, so a reply never overtakes the loss
// of the echo before it.
class FastWatch : public TargetWatch {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 200;
    static constexpr int kThreshold = 6;

    FastWatch(const QString& host, ProbeTransport& probes, QObject* parent);
    ~FastWatch() override;

    void start() override;
    void stop() override;
    const RetransmitTimer& rto() const { return Rto; }

private:
    struct InFlight {
        std::uint64_t key = 0; // ours
        std::uint64_t id = 0;  // the engine's
        QDateTime sentAt;
        std::optional<ProbeTransport::Result> result; // set once the engine has judged it
    };

    void send();
    void echoDone(std::uint64_t key, const ProbeTransport::Result& result);
    void settle();
    void downSecond();

    RetransmitTimer Rto;
    QTimer SendTimer;
    QTimer DownTimer;
    std::deque<InFlight> Out; // in the order sent
    std::uint64_t NextKey = 0;
    int DownTicks = 0;
};
