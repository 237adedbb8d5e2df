#pragma once

// Repeat timers on a test clock: advance() moves the clock second by second, runs what the
// event loop has ready, and fires each timer whose time has come, so an hour of repeats runs at
// once.

#include "alert/RepeatTimer.h"
#include "support/FixedClock.h"

#include <QCoreApplication>
#include <QDateTime>

#include <functional>
#include <list>
#include <memory>

class ManualRepeatTimers {
    struct Entry {
        bool on = false;
        QDateTime next;
        qint64 periodMs = 0;
        std::function<void()> fired;
    };

    class Timer : public RepeatTimer {
    public:
        Timer(FixedClock& clock, std::shared_ptr<Entry> entry)
            : Clock_(clock), Entry_(std::move(entry)) {}
        void start(qint64 firstMs, qint64 periodMs, std::function<void()> fired) override {
            Entry_->on = true;
            Entry_->next = Clock_.Now.addMSecs(firstMs);
            Entry_->periodMs = periodMs;
            Entry_->fired = std::move(fired);
        }
        void stop() override { Entry_->on = false; }

    private:
        FixedClock& Clock_;
        std::shared_ptr<Entry> Entry_;
    };

public:
    explicit ManualRepeatTimers(FixedClock& clock) : Clock_(clock) {}

    RepeatTimer::Maker maker() {
        return [this] {
            auto entry = std::make_shared<Entry>();
            Entries.push_back(entry);
            return std::make_unique<Timer>(Clock_, entry);
        };
    }

    // The clock moves `seconds` on; each second, what fell due fires (in the order made).
    void advance(int seconds) {
        for (int s = 0; s < seconds; ++s) {
            QCoreApplication::processEvents();
            Clock_.Now = Clock_.Now.addSecs(1);
            for (auto it = Entries.begin(); it != Entries.end();) {
                const std::shared_ptr<Entry> e = it->lock();
                if (!e) {
                    it = Entries.erase(it);
                    continue;
                }
                if (e->on && e->next <= Clock_.Now) {
                    e->next = e->next.addMSecs(e->periodMs);
                    const std::function<void()> fired = e->fired;
                    fired();
                }
                ++it;
            }
        }
    }
    // Timers that would still fire.
    int running() const {
        int n = 0;
        for (const auto& w : Entries)
            if (const auto e = w.lock(); e && e->on)
                ++n;
        return n;
    }

private:
    FixedClock& Clock_;
    std::list<std::weak_ptr<Entry>> Entries;
};
