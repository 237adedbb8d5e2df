#pragma once

#include "monitor/FastRule.h"
#include "monitor/RetransmitTimer.h"
#include "monitor/TargetWatch.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <optional>

// The fast rule: five echoes a second (or the rule's rate, lower where a kind's rate is
// bounded), down after six lost in a row (or the rule's count), up at the first reply. Each
// echo is lost when no reply came within the path's retransmission timeout, as the engine judges it
// (by the kernel's receive time, after reading every reply already waiting). A reply that comes
// later, within kLateWindowMs, proves the host alive: it teaches the timer the path's round trip,
// ends the run of losses its echo belongs to (or the outage, as any reply does) and is reported as
// a late outcome. A path slower than the timer's ceiling is therefore slow, not down. Verdicts are
// handed on in the order the echoes were sent, so a reply never overtakes the loss of the echo
// before it; a late reply always follows its own echo's loss.
class FastWatch : public TargetWatch {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1000 / FastRule::kDefaultRate;
    static constexpr int kThreshold = FastRule::kDefaultLost;
    // How long after its send an echo's reply still proves the host alive.
    static constexpr int kLateWindowMs = 10'000;

    FastWatch(const QString& host, ProbeTransport& probes, QObject* parent,
              const FastRule& rule = FastRule());
    ~FastWatch() override;

    void start() override;
    void stop() override;
    const RetransmitTimer& rto() const { return Rto; }
    const FastRule& rule() const { return Rule; }

private:
    struct InFlight {
        std::uint64_t key = 0; // ours
        std::uint64_t id = 0;  // the engine's
        QDateTime sentAt;
        std::optional<ProbeTransport::Result> result; // set once the engine has judged it
        std::optional<std::int64_t> lateUs;           // a late reply that came before the verdict
    };

    void send();
    void echoDone(std::uint64_t key, const ProbeTransport::Result& result);
    void lateReply(std::uint64_t key, const QDateTime& sentAt, std::int64_t roundTripUs);
    void settle();
    void downSecond();

    const FastRule Rule;
    RetransmitTimer Rto;
    QTimer SendTimer;
    QTimer DownTimer;
    std::deque<InFlight> Out; // in the order sent
    std::uint64_t NextKey = 0;
    std::uint64_t FirstKey = 1; // of this start: a late reply to an earlier one's echo is stale
    int DownTicks = 0;
};
