#pragma once

#include "monitor/BinomialBound.h"
#include "monitor/DegradedSettings.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>

struct MinuteSummary;

// A host's usual behaviour, from its own minute summaries (the last day's).
struct DegradedBaseline {
    // Fewer echoes than these say too little of the host's usual.
    static constexpr qint64 kMinEchoes = 300;
    static constexpr qint64 kMinReplies = 100;

    double Loss = 0; // 0..1
    std::optional<double> MedianMs, P95Ms;

    // nullopt while the summaries hold too few echoes.
    static std::optional<DegradedBaseline> fromSummary(const MinuteSummary& sum);
};

// Whether a host that answers is usable: over a sliding window of its echoes, its loss, median
// and 95th percentile round trip against its own baseline and against absolute caps. Every
// bound is a count that chance reaches at the usual rate with probability under kAlpha per
// echo, so a host at its usual behaviour stays healthy; it clears once every count is below
// half its bound. Fed with values on any clock (the echoes' times).
class DegradedJudge {
public:
    // The chance per echo judged that the usual behaviour crosses a bound.
    static constexpr double kAlpha = 1e-9;
    // Echoes, and replies, a window needs before its loss, or its round trips, are judged.
    static constexpr int kMinEchoes = 20;
    // Before a baseline, and as the least: the loss a host may usually have.
    static constexpr double kUsualLossFloor = 0.001;
    static constexpr double kCapLossFloor = 0.01;
    // Loss counts as raised only this far above the usual too (a long window of a steady
    // host would otherwise call a tenth of a percent more loss degraded).
    static constexpr double kLossMargin = 0.01;
    // At most this share of usual round trips lies above the usual p95.
    static constexpr double kTailShare = 0.05;
    static constexpr int kMaxSamples = 20000;

    enum class Change { None, Raised, Cleared };
    enum class Cause { Loss, Median, P95 };
    struct Finding {
        Cause By = Cause::Loss;
        double Value = 0;            // loss 0..1 or ms
        std::optional<double> Usual; // the same for the baseline, when known
    };

    explicit DegradedJudge(const DegradedSettings& settings);

    void setBaseline(std::optional<DegradedBaseline> baseline);
    const std::optional<DegradedBaseline>& baseline() const { return Base; }

    Change add(qint64 atMs, bool replied, double roundTripMs);
    // A reply to an echo sent at sentAtMs that was counted lost: the loss is taken back (the
    // oldest one judged since that send) and the round trip counted in its place; without such
    // a loss in the window (an outage's, not judged) the reply is counted at atMs.
    Change answeredLate(qint64 atMs, qint64 sentAtMs, double roundTripMs);
    // Forgets the window and the state (the host went down, or a new session).
    void reset();

    bool degraded() const { return Degraded; }
    qint64 sinceMs() const { return SinceMs; }
    const Finding& finding() const { return Why; }

    int echoes() const { return int(Window.size()); }
    int lost() const { return Lost; }
    double loss() const;
    std::optional<double> medianMs() const;
    std::optional<double> p95Ms() const;
    // The minutes the window spans: window_minutes, or more on a slow schedule.
    int spanMinutes() const;
    // The round trip above which replies count against the usual p95 (none without one).
    std::optional<double> p95Bound() const { return P95Bound; }
    // The lost count that raises a window of n echoes.
    int lossBound(int n);

    // The line's reason: "loss 8.0 % over 5 min (usual 0.2 %)".
    QString reasonText() const;

private:
    struct Sample {
        qint64 AtMs;
        bool Replied;
        double RoundTripMs;
    };
    void count(const Sample& s, int sign);
    void recount();
    Change judge(qint64 atMs);
    std::optional<double> quantileMs(double q) const;
    // Each test's count against its bound scaled by level; the first that reaches it.
    std::optional<Cause> over(double level);

    DegradedSettings Settings;
    std::optional<DegradedBaseline> Base;
    std::optional<double> P95Bound;
    BinomialBound LossUsual;
    BinomialBound LossCap;
    BinomialBound Tail;
    std::deque<Sample> Window;
    int Lost = 0;
    int AboveP95Bound = 0;
    int AboveMedianCap = 0;
    int AboveP95Cap = 0;
    bool Degraded = false;
    qint64 SinceMs = 0;
    Finding Why;
};
