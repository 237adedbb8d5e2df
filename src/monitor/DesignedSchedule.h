#pragma once

class TickTimer;

// The designed schedule, for the main host and for any host watched by its rule: a one-second
// tick that first sends a confirmation echo while failures are being counted, then an echo every
// `interval` ticks, then counts itself; a tick waits for the verdict of the echo it sent. The
// echoes' transport and their judge are below it (Steps). With the link up and nothing to
// confirm, a timer that can sleeps through the ticks that would only count.
class DesignedSchedule {
public:
    class Steps {
    public:
        virtual int failCount() const = 0; // failures being confirmed
        virtual bool linkUp() const = 0;
        virtual bool echoBusy() const = 0;
        virtual int interval() const = 0; // read at each tick; below 1 means every tick
        // One echo sent: true while it is out, and then its verdict calls resume(); false once
        // it has been judged already.
        virtual bool sendEcho() = 0;
        virtual void tickCounted() = 0; // the tick's last step, after the count

    protected:
        ~Steps() = default;
    };

    DesignedSchedule(Steps& steps, TickTimer& timer) : S(steps), Timer(timer) {}

    void start(); // a new session: the tick count from 0
    void tick();  // the timer's tick, its steps run
    // An echo's verdict came from the event loop: the tick that sent it goes on.
    void resume();
    // The tick that waits for an echo does not go on.
    void drop() { Next = Step::None; }

    bool pending() const { return Next != Step::None; }
    int tickCount() const { return TickCount; }

private:
    enum class Step { None, Confirm, Schedule, Count };

    void skipIdleTicks();

    Steps& S;
    TickTimer& Timer;
    Step Next = Step::None;
    int TickCount = 0;
    int Skipped = 0; // ticks the timer sleeps through, counted at the next
};
