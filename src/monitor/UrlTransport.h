#pragma once

#include "icmp/ProbeTransport.h"
#include "probe/Probes.h"

#include <QHash>

// Probes beyond ICMP for the watches: each host is a URL (tcp://, http://, https://, dns://),
// its probe's verdict given as the watches read an echo's.
class UrlTransport : public ProbeTransport {
public:
    // The status of a probe that found no answer in time, and of any other failure (whose
    // reason the error says).
    static constexpr std::uint32_t kTimedOut = 11010;
    static constexpr std::uint32_t kFailed = 11050;

    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {}) override;
    void cancel(std::uint64_t probe) override;

    // The ca_file of each https:// target, read now; the files that give no certificate, with why.
    QStringList loadCaFiles(const QStringList& paths) { return FProbes.loadCaFiles(paths); }
    // The ca_files the hosts name (https:// URLs with ca_file=), each once, in order.
    static QStringList caFilesOf(const QStringList& hosts);

    static Result toResult(const ProbeResult& r);

private:
    Probes FProbes;
    QHash<QString, ProbeTarget> FTargets; // parsed once per URL
};
