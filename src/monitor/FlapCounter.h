#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

// Whether a host's state changes too often to be worth reporting change by change: flapping
// begins when more than `changes` changes fall within `minutes`, and ends (settles) once the
// window holds no more than half as many. Times are milliseconds on any steady clock.
class FlapCounter {
public:
    enum class Event { None, Began, Settled };

    FlapCounter(int changes, int minutes) : Changes(changes), WindowMs(qint64(minutes) * 60'000) {}

    // A state change at atMs.
    Event changed(qint64 atMs);
    // Time has passed (no change): it may have settled.
    Event check(qint64 nowMs);
    bool flapping() const { return Flapping; }
    // When the oldest change leaves the window, while flapping (for a timer).
    std::optional<qint64> nextCheckMs() const;
    int inWindow() const { return int(Times.size()); }

private:
    void prune(qint64 nowMs);

    int Changes;
    qint64 WindowMs;
    std::deque<qint64> Times;
    bool Flapping = false;
};
