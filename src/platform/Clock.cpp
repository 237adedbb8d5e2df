/*
 * Keeps one process-wide clock pointer that is never null, so current() can dereference it.
 */
#include "platform/Clock.h"

namespace {
SystemClock systemClock;
Clock* currentClock = &systemClock;
} // namespace

Clock& Clock::current() {
    return *currentClock;
}

void Clock::setCurrent(Clock* clock) {
    currentClock = clock ? clock : &systemClock;
}
