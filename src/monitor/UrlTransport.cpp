/*
 * Sends probes for URL targets through FProbes and gives their results in the form the watches
 * read. send() keeps each parsed target in FTargets, and toResult() translates the verdict on its
 * way back to the caller.
 */
#include "monitor/UrlTransport.h"

#include "probe/ProbeTexts.h"

UrlTransport::Result UrlTransport::toResult(const ProbeResult& r) {
    Result out;
    out.replied = r.replied;
    out.address = r.address;
    out.replyFrom = r.replyFrom;
    out.roundTripUs = r.roundTripUs;
    out.error = r.error;
    out.ttl = r.replied ? 0 : -1; // no TTL is seen above the IP layer
    // Set only for a failure: a timeout gives 11010, any other kind 11050.
    if (!r.replied)
        out.status = r.kind == QLatin1String(ProbeTexts::kKindTimeout) ? kTimedOut : kFailed;
    return out;
}

QStringList UrlTransport::caFilesOf(const QStringList& hosts) {
    QStringList files;
    for (const QString& host : hosts) {
        // Plain hosts, URLs that do not parse and targets without a ca_file add nothing to the
        // list.
        if (!ProbeTarget::looksLikeUrl(host))
            continue;
        QString why;
        const auto target = ProbeTarget::parse(host, &why);
        if (target && !target->caFile.isEmpty() && !files.contains(target->caFile))
            files.append(target->caFile);
    }
    return files;
}

std::uint64_t UrlTransport::send(const QString& host, int timeoutMs, Done done, int lateMs,
                                 Late late) {
    auto judged = [done = std::move(done)](const ProbeResult& r) { done(toResult(r)); };
    auto it = FTargets.find(host);
    if (it == FTargets.end()) {
        QString why;
        const auto target = ProbeTarget::parse(host, &why);
        if (!target) // judged on the next turn with why
            return FProbes.send(host, timeoutMs, std::move(judged), lateMs, std::move(late));
        // Only a URL that parses is kept; a refused one is parsed again at each send.
        it = FTargets.insert(host, *target);
    }
    return FProbes.send(*it, timeoutMs, std::move(judged), lateMs, std::move(late));
}

void UrlTransport::cancel(std::uint64_t probe) {
    FProbes.cancel(probe);
}
