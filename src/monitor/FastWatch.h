#pragma once

#include "monitor/RetransmitTimer.h"
#include "monitor/TargetWatch.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <deque>

// The fast rule: five echoes a second, down after six lost in a row, up at the first reply.
// Each echo is lost when no reply came within the path's retransmission timeout; a reply that
// comes later (within the timer's ceiling) still teaches the timer the path's round trip.
class FastWatch : public TargetWatch {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 200;
    static constexpr int kThreshold = 6;

    FastWatch(const QString& host, HostEchoes& echoes, QObject* parent);
    ~FastWatch() override;

    void start() override;
    void stop() override;
    const RetransmitTimer& rto() const { return Rto; }

private:
    struct InFlight {
        std::uint64_t key = 0; // ours
        std::uint64_t id = 0;  // the engine's
        QDateTime sentAt;
        qint64 deadlineMs = 0; // on Clock's monotonic counter
        bool lost = false;     // judged lost; kept for a late reply's sample
    };

    void send();
    void echoDone(std::uint64_t key, const HostEchoes::Result& result);
    void deadlines();
    void armDeadline();
    void downSecond();

    RetransmitTimer Rto;
    QElapsedTimer Monotonic;
    QTimer SendTimer;
    QTimer DeadlineTimer;
    QTimer DownTimer;
    std::deque<InFlight> Out;
    std::uint64_t NextKey = 0;
    int DownTicks = 0;
};
