#pragma once

#include "icmp/TPing.h"

#include <QEventLoop>

// One echo to its end: the engine answers through the event loop. Returns the reply event's
// status, or 0 when no request went out.
inline int pingOnce(TPing& ping) {
    int status = -1;
    QEventLoop loop;
    ping.OnEchoReply = [&](QObject*, TICMP*, int s) {
        status = s;
        loop.quit();
    };
    if (ping.SendPing() == 0)
        return 0;
    if (status < 0)
        loop.exec();
    return status;
}
