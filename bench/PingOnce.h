#pragma once

#include "icmp/TPing.h"

#include <QCoreApplication>
#include <QEventLoop>

// One echo to its end: the engine answers through the event loop. Returns the reply event's
// status, or 0 when no request went out. The loop is run here as the program runs it, without
// a nested loop per echo: quitting one wakes the dispatcher, which no program echo pays for.
inline int pingOnce(TPing& ping) {
    int status = -1;
    ping.OnEchoReply = [&](QObject*, TICMP*, int s) { status = s; };
    if (ping.SendPing() == 0)
        return 0;
    while (status < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return status;
}
