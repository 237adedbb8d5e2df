/*
 * Keeps the times of recent changes oldest first and compares how many remain in the window with
 * two thresholds, one to begin flapping and a lower one to settle.
 */
#include "monitor/FlapCounter.h"

void FlapCounter::prune(qint64 nowMs) {
    while (!Times.empty() && Times.front() <= nowMs - WindowMs)
        Times.pop_front();
}

FlapCounter::Event FlapCounter::changed(qint64 atMs) {
    prune(atMs);
    Times.push_back(atMs);
    // Never more kept than can matter: a change beyond the count begins flapping.
    if (int(Times.size()) > Changes + 1)
        Times.pop_front();
    if (!Flapping && int(Times.size()) > Changes) {
        Flapping = true;
        return Event::Began;
    }
    return Event::None;
}

FlapCounter::Event FlapCounter::check(qint64 nowMs) {
    prune(nowMs);
    // With Changes at 5, flapping begins at the sixth change and settles once two are left, as 5 /
    // 2 rounds down.
    if (Flapping && int(Times.size()) <= Changes / 2) {
        Flapping = false;
        return Event::Settled;
    }
    return Event::None;
}

std::optional<qint64> FlapCounter::nextCheckMs() const {
    if (!Flapping || Times.empty())
        return std::nullopt;
    return Times.front() + WindowMs;
}
