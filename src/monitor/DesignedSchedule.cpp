#include "monitor/DesignedSchedule.h"

#include "monitor/TickTimer.h"

#include <QtGlobal>

#include <utility>

void DesignedSchedule::start() {
    TickCount = 0;
    Skipped = 0;
}

void DesignedSchedule::tick() {
    // Ticks the timer slept through did nothing but count.
    TickCount += std::exchange(Skipped, 0);
    Next = Step::Confirm;
    resume();
}

// The steps in the designed order. A step that sends an echo suspends the tick until the echo's
// verdict, whose handler resumes it here: the wait happens in the event loop, not inside the tick.
void DesignedSchedule::resume() {
    try {
        while (Next != Step::None) {
            switch (Next) {
            case Step::Confirm:
                Next = Step::Schedule;
                if (S.failCount() != 0 && !S.echoBusy() && S.sendEcho())
                    return;
                break;
            case Step::Schedule:
                Next = Step::Count;
                if (TickCount % qMax(1, S.interval()) == 0 && !S.echoBusy() && S.sendEcho())
                    return;
                break;
            case Step::Count:
                Next = Step::None;
                ++TickCount;
                S.tickCounted();
                skipIdleTicks();
                break;
            case Step::None:
                break;
            }
        }
    } catch (...) {
        // An exception ends the tick where it was raised, as it ends any handler.
        Next = Step::None;
        throw;
    }
}

void DesignedSchedule::skipIdleTicks() {
    if (!S.linkUp() || S.failCount() != 0 || S.echoBusy() || !Timer.Enabled())
        return;
    const int interval = qMax(1, S.interval());
    const int idle = (interval - TickCount % interval) % interval;
    if (idle > 0 && Timer.SkipTicks(idle))
        Skipped = idle;
}
