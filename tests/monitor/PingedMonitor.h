#pragma once

// The monitor with the real echo engine, and the fakes for the window's timer and speaker;
// the ticks are driven by the test, only the echoes take real time.

#include "MonitorFakes.h"

#include "icmp/TPing.h"
#include "monitor/PingEchoSource.h"

struct PingedMonitor {
    explicit PingedMonitor(MonitorHost& host)
        : Monitor({LinkUp, FirstCheck, PingBusy, DownTicks}, host, Echo, Timer, Sounder) {
        Ping.OnEchoReply = [this](QObject*, TICMP*, int status) { Monitor.PingEchoReply(status); };
    }

    TPing Ping;
    PingEchoSource Echo{Ping};
    FakeTimer Timer;
    RecordingSounder Sounder;
    // The window's fields, as the window initialises them.
    bool LinkUp = true, FirstCheck = false, PingBusy = false;
    qint32 DownTicks = 0;
    LinkMonitor Monitor;
};
