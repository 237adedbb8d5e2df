#pragma once

// The monitor with the real echo engine, and the fakes for the window's timer and speaker;
// the ticks are driven by the test, only the echoes take real time.

#include "MonitorFakes.h"

#include "icmp/PingTransport.h"
#include "icmp/TPing.h"
#include "monitor/PingEchoSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

// Runs the event loop until the monitor's tick has ended (its echoes judged); false when it
// had not after ms.
inline bool WaitForTick(const LinkMonitor& monitor, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (monitor.TickPending()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct PingedMonitor {
    explicit PingedMonitor(FakeHost& host)
        : Monitor(host, host.Settings, Echo, Probes, Timer, Sounder) {}

    // One tick as the timer delivers it, and the echoes it sends, to their results.
    void Tick() {
        Monitor.TimerTimer();
        ASSERT_TRUE(WaitForTick(Monitor));
    }

    TPing Ping;
    PingEchoSource Echo{&Ping};
    PingTransport Probes{Ping};
    FakeTimer Timer;
    RecordingSounder Sounder;
    LinkMonitor Monitor;
};
