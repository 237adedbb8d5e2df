#pragma once

#include <QString>
#include <cstdint>

// What one probe found: a reply (the host's service answered as the target asks) or why not.
struct ProbeResult {
    bool replied = false;
    QString address;              // where the probe went; "" when the name did not resolve
    QString replyFrom;            // who answered; "" when nothing did
    std::int64_t roundTripUs = 0; // connect, first byte or answer; 0 when nothing came
    QString error;                // one line saying why it failed; "" when replied
    QString kind;                 // the failure's kind (ProbeTexts::kKind*); "" when replied
};
