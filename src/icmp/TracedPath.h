#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One hop of a TTL-stepped trace: who answered the probe that expired there, if anyone.
struct TracedHop {
    enum class Answer {
        None,         // nothing came within the hop's timeout
        TimeExceeded, // a router on the way
        Unreachable,  // a router that has no way on
        Reply,        // the target itself
    };
    Answer answer = Answer::None;
    QString address;              // who answered; "" for None
    std::int64_t roundTripUs = 0; // 0 for None
    std::uint32_t status = 0;     // the IP status of what came (11013 for a router on the way)

    bool answered() const { return answer != Answer::None; }
    bool operator==(const TracedHop&) const = default;
};

// A trace to one target: hop n at hops[n - 1]. Hops past the end never answered.
struct TracedPath {
    QString target;
    std::int64_t startedMs = 0; // wall clock, ms since the epoch
    std::vector<TracedHop> hops;
    bool reached = false;     // the last hop is the target's reply
    bool unreachable = false; // the last hop said it has no way on
    QString error;            // why no trace ran; "" when one did

    bool valid() const { return error.isEmpty() && !target.isEmpty(); }
    // The last hop (counted from 1) that answered; 0 when none did.
    int lastAnswering() const;
    // A hop that never answered while a later one did: it forwards but keeps quiet.
    bool quiet(int hop) const;
    // The address of hop n when it answered, else "".
    QString address(int hop) const;
    // The first hop (counted from 1) at which two traces name different routers, both
    // answering there, or where one reaches the target in fewer hops; 0 when they agree.
    static int firstChange(const TracedPath& before, const TracedPath& now);
};
