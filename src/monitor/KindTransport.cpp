/*
 * Picks a transport by the host's form when sending, and by the returned number alone when
 * cancelling.
 */
#include "monitor/KindTransport.h"

#include "probe/ProbeTarget.h"

std::uint64_t KindTransport::send(const QString& host, int timeoutMs, Done done, int lateMs,
                                  Late late) {
    const bool url = ProbeTarget::looksLikeUrl(host);
    ProbeTransport& t = url ? FUrls : FEchoes;
    // A transport's number 5 becomes 11 for a URL and 10 for an echo; cancel() shifts either back
    // to 5.
    return (t.send(host, timeoutMs, std::move(done), lateMs, std::move(late)) << 1) | (url ? 1 : 0);
}

void KindTransport::cancel(std::uint64_t probe) {
    ProbeTransport& t = (probe & 1) ? FUrls : FEchoes;
    t.cancel(probe >> 1);
}
