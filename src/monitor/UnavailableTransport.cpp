/*
 * Fails each probe from the event loop: send() stores the callback under a new number and queues a
 * call that takes it out again, unless cancel() removed it first.
 */
#include "monitor/UnavailableTransport.h"

#include "icmp/IpStatus.h"

#include <QMetaObject>
#include <utility>

std::uint64_t UnavailableTransport::send(const QString&, int, Done done, int, Late) {
    const std::uint64_t probe = ++Next;
    Waiting.emplace(probe, std::move(done));
    QMetaObject::invokeMethod(
        &Context,
        [this, probe] {
            const auto it = Waiting.find(probe);
            if (it == Waiting.end())
                return;
            const Done d = std::move(it->second);
            // Erased before the call, so a callback that sends or cancels finds the map settled.
            Waiting.erase(it);
            Result r;
            r.status = IpStatus::GeneralFailure;
            r.error = Reason;
            d(r);
        },
        Qt::QueuedConnection);
    return probe;
}
