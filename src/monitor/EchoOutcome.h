#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// One echo as the monitor judged it, for whoever records or exports the link's history.
struct EchoOutcome {
    QDateTime Time;               // UTC, millisecond resolution
    QString Target;               // the monitored address
    QString ReplyFrom;            // the replying address as shown ("0.0.0.0" for none)
    bool Success = false;         // a reply from the target itself
    std::uint32_t IpStatus = 0;   // 0 for a reply, else the IP status code of the failure
    std::int64_t RoundTripUs = 0; // microseconds (the OK line shows whole milliseconds)
    int Ttl = 0;                  // of the reply; 0 when none
    // A reply that came after its echo had been reported lost (Success then false): reported
    // once more, after that loss, with Success and Late set and its round trip. Whoever counts
    // losses takes that one back and counts the round trip instead.
    bool Late = false;
};
