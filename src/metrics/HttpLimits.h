#pragma once

#include <QtGlobal>

// What one client may cost the metrics endpoint. Anyone who can reach the port is a client,
// so every amount, count and wait is bounded; tests shorten the waits.
struct HttpLimits {
    int MaxConnections = 32;            // beyond: the least recently active idle one is closed
    qsizetype MaxHeadBytes = 16 * 1024; // request line and header fields (431 beyond)
    int MaxHeaderLines = 100;           // 431 beyond
    int MaxLeadingEmptyLines = 8;       // empty lines before a request line (400 beyond)
    qint64 MaxBodyBytes = 64 * 1024;    // read and dropped; 413 beyond
    qint64 MaxUnsentBytes = 64 * 1024;  // no further request is read while more waits to go out
    int HeadTimeoutMs = 5000;           // a request (head and body) must arrive within this
    int IdleTimeoutMs = 15000;     // no request, or no answer byte taken, for this long: closed
    int LingerMs = 1000;           // after an error answer, the rest is read and dropped this long
    int AcceptPauseMs = 1000;      // out of descriptors: accepting waits this long at most
    int AnswerTimeoutMs = 10000;   // an answer computed elsewhere not back by then: 503
    int StatusCacheMs = 1000;      // the page and /api/status: one render shared this long
    int StatusWorkPerWindow = 8;   // uncached status answers one client address may start...
    int StatusWorkWindowMs = 1000; // ...in this long; 429 beyond
    int StatusOutstanding = 16;    // status asks unanswered at once; 503 beyond
};
