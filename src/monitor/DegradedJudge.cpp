/*
 * Keeps a sliding window of echoes and four running counts over it, and turns them into a degraded
 * state. add() and answeredLate() change the window, count() keeps the counts in step, and judge()
 * has over() compare them with their bounds. What raised the state is stored for reasonText().
 * setBaseline() replaces the bounds but keeps the window and the state, so a new baseline takes
 * effect at the next echo judged.
 */
#include "monitor/DegradedJudge.h"

#include "history/MinuteSummary.h"
#include "monitor/DegradedTexts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace T = DegradedTexts;

std::optional<DegradedBaseline> DegradedBaseline::fromSummary(const MinuteSummary& sum) {
    if (sum.Sent < kMinEchoes)
        return std::nullopt;
    DegradedBaseline b;
    // Clamped at 0, so summaries with more replies than echoes sent do not give a negative loss.
    b.Loss = double(std::max<qint64>(0, sum.Sent - sum.Received)) / double(sum.Sent);
    // With too few replies the baseline still carries its loss; the round trip fields stay empty
    // and no P95Bound is derived from it.
    if (sum.Received >= kMinReplies && !sum.Histogram.empty()) {
        b.MedianMs = sum.Histogram.quantileUs(0.5, sum.Min, sum.Max) / 1000.0;
        b.P95Ms = sum.Histogram.quantileUs(0.95, sum.Min, sum.Max) / 1000.0;
    }
    return b;
}

DegradedJudge::DegradedJudge(const DegradedSettings& settings)
    : Settings(settings), LossUsual(kUsualLossFloor, kAlpha), LossCap(kCapLossFloor, kAlpha),
      Tail(kTailShare, kAlpha) {}

void DegradedJudge::setBaseline(std::optional<DegradedBaseline> baseline) {
    Base = baseline;
    const double usual = Base ? std::max(Base->Loss, kUsualLossFloor) : kUsualLossFloor;
    LossUsual = BinomialBound(usual, kAlpha);
    LossCap = BinomialBound(std::max(usual, kCapLossFloor), kAlpha);
    P95Bound.reset();
    // The larger of the two wins, so the margin protects fast hosts and the factor slow ones: with
    // factor 2 and margin 20, a p95 of 10 ms gives 30, one of 100 ms gives 200.
    if (Base && Base->P95Ms)
        P95Bound = std::max(*Base->P95Ms * Settings.P95Factor, *Base->P95Ms + Settings.P95MarginMs);
    // AboveP95Bound was counted against the old bound; later removals would subtract by the new
    // one and drift.
    recount();
}

// Baseline and bounds survive a reset; only the window, its counts and the finding go.
void DegradedJudge::reset() {
    Window.clear();
    Lost = AboveP95Bound = AboveMedianCap = AboveP95Cap = 0;
    Degraded = false;
    SinceMs = 0;
    Why = {};
}

// sign is 1 when a sample enters and -1 when it leaves. Both calls must see the same sample
// contents and the same bounds, or the counts no longer match the window.
void DegradedJudge::count(const Sample& s, int sign) {
    if (!s.Replied) {
        Lost += sign;
        return;
    }
    if (P95Bound && s.RoundTripMs > *P95Bound)
        AboveP95Bound += sign;
    if (s.RoundTripMs > Settings.MedianCapMs)
        AboveMedianCap += sign;
    if (s.RoundTripMs > Settings.P95CapMs)
        AboveP95Cap += sign;
}

void DegradedJudge::recount() {
    Lost = AboveP95Bound = AboveMedianCap = AboveP95Cap = 0;
    for (const Sample& s : Window)
        count(s, 1);
}

int DegradedJudge::lossBound(int n) {
    // Relative: what the usual rate reaches by chance, and a margin above it.
    int relative = n + 1;
    if (Base) {
        const double usual = std::max(Base->Loss, kUsualLossFloor);
        // Both conditions must hold, hence the maximum. The margin part for a usual loss of 0.1 %
        // and 300 echoes is 0.011 x 300 = 3.3, so 4 lost.
        relative = std::max(LossUsual.atLeast(n), int(std::ceil((usual + kLossMargin) * n)));
    }
    // Absolute: the cap, where chance at the usual rate (at least 1 %) does not reach.
    const int cap =
        std::max(LossCap.atLeast(n), int(std::ceil(Settings.LossCapPercent / 100.0 * n)));
    return std::min(relative, cap);
}

// Loss is tested first, then the median, then the p95, so the first match names the cause. A level
// of 0.5 halves each bound: a bound of 9 is then reached at 5 but not at 4.
std::optional<DegradedJudge::Cause> DegradedJudge::over(double level) {
    const int n = int(Window.size());
    if (n >= kMinEchoes && Lost >= level * lossBound(n))
        return Cause::Loss;
    const int replies = n - Lost;
    if (replies < kMinEchoes)
        return std::nullopt;
    // Over half the replies above the cap: the median is.
    if (AboveMedianCap >= level * (replies / 2 + 1))
        return Cause::Median;
    // The smallest count that puts more than 5 % of the replies above the cap: for 50 replies
    // floor(2.5) + 1 = 3.
    const int tailCount = int(std::floor(kTailShare * replies)) + 1;
    if (AboveP95Cap >= level * tailCount)
        return Cause::P95;
    // More replies above the bound than the usual tail puts there by chance.
    if (P95Bound && AboveP95Bound >= level * std::max(tailCount, Tail.atLeast(replies)))
        return Cause::P95;
    return std::nullopt;
}

DegradedJudge::Change DegradedJudge::add(qint64 atMs, bool replied, double roundTripMs) {
    const Sample s{atMs, replied, roundTripMs};
    Window.push_back(s);
    count(s, 1);
    const qint64 windowMs = qint64(Settings.WindowMinutes) * 60000;
    // A slow schedule (an echo a minute) keeps the last kMinEchoes however long they span.
    while (Window.size() > size_t(kMinEchoes) &&
           (Window.front().AtMs <= atMs - windowMs || Window.size() > size_t(kMaxSamples))) {
        // Counted out before it is popped, while the sample can still be read.
        count(Window.front(), -1);
        Window.pop_front();
    }
    return judge(atMs);
}

DegradedJudge::Change DegradedJudge::answeredLate(qint64 atMs, qint64 sentAtMs,
                                                  double roundTripMs) {
    // Its loss was judged after its send; the losses are in the window in the order judged.
    const auto it = std::find_if(Window.begin(), Window.end(), [sentAtMs](const Sample& s) {
        return !s.Replied && s.AtMs >= sentAtMs;
    });
    if (it == Window.end())
        return add(atMs, true, roundTripMs);
    // Taken out as a loss, then put back as a reply, because count() goes by the sample's current
    // contents. AtMs stays, so the window keeps its order and the echo ages out as before.
    count(*it, -1);
    it->Replied = true;
    it->RoundTripMs = roundTripMs;
    count(*it, 1);
    return judge(atMs);
}

DegradedJudge::Change DegradedJudge::judge(qint64 atMs) {
    if (!Degraded) {
        const auto cause = over(1.0);
        if (!cause)
            return Change::None;
        Degraded = true;
        SinceMs = atMs;
        // The finding is a snapshot from the moment of raising; it does not follow the window
        // while the state lasts.
        Why.By = *cause;
        if (*cause == Cause::Loss) {
            Why.Value = loss();
            Why.Usual = Base ? std::optional<double>(Base->Loss) : std::nullopt;
        } else if (*cause == Cause::Median) {
            Why.Value = medianMs().value_or(0);
            Why.Usual = Base ? Base->MedianMs : std::nullopt;
        } else {
            Why.Value = p95Ms().value_or(0);
            Why.Usual = Base ? Base->P95Ms : std::nullopt;
        }
        return Change::Raised;
    }
    // Raising needs a full bound, clearing needs every count under half of it, so a count hovering
    // near a bound does not flip the state with each echo.
    if (int(Window.size()) < kMinEchoes || over(0.5))
        return Change::None;
    Degraded = false;
    return Change::Cleared;
}

int DegradedJudge::spanMinutes() const {
    if (Window.size() < 2)
        return Settings.WindowMinutes;
    const qint64 span = Window.back().AtMs - Window.front().AtMs;
    // Rounded up to whole minutes: a span of 300001 ms counts as 6.
    return std::max<int>(Settings.WindowMinutes, int((span + 59999) / 60000));
}

double DegradedJudge::loss() const {
    return Window.empty() ? 0.0 : double(Lost) / double(Window.size());
}

std::optional<double> DegradedJudge::quantileMs(double q) const {
    std::vector<double> rtts;
    rtts.reserve(Window.size());
    for (const Sample& s : Window)
        if (s.Replied)
            rtts.push_back(s.RoundTripMs);
    if (rtts.empty())
        return std::nullopt;
    // Nearest rank, from 0: for q 0.95 and 30 replies ceil(28.5) - 1 = 28, the 29th smallest. q
    // must be above 0, or the subtraction wraps around.
    const size_t rank = std::min(rtts.size() - 1, size_t(std::ceil(q * double(rtts.size()))) - 1);
    std::nth_element(rtts.begin(), rtts.begin() + std::ptrdiff_t(rank), rtts.end());
    return rtts[rank];
}

std::optional<double> DegradedJudge::medianMs() const {
    return quantileMs(0.5);
}

std::optional<double> DegradedJudge::p95Ms() const {
    return quantileMs(0.95);
}

QString DegradedJudge::reasonText() const {
    // Loss is held as a fraction and shown as a percentage: 0.08 becomes 8.0.
    if (Why.By == Cause::Loss) {
        const QString usual =
            Why.Usual
                ? T::Usual.arg(QString::number(*Why.Usual * 100, 'f', 1) + QStringLiteral(" %"))
                : T::NoUsualYet;
        return T::ByLoss.arg(QString::number(Why.Value * 100, 'f', 1),
                             QString::number(spanMinutes()), usual);
    }
    const QString usual =
        Why.Usual ? T::UsualMs.arg(QString::number(std::llround(*Why.Usual))) : T::NoUsualYet;
    return T::ByRoundTrip.arg(Why.By == Cause::Median ? T::Median : T::P95,
                              QString::number(std::llround(Why.Value)), usual);
}
