#pragma once

#include "probe/Probes.h"

#include <QTest>
#include <optional>

namespace probetest {

// One probe through probes, waited for; nullopt when done never came.
inline std::optional<ProbeResult> probeOnce(Probes& probes, const QString& url, int timeoutMs,
                                            bool* calledInsideSend = nullptr) {
    std::optional<ProbeResult> got;
    bool inside = true;
    bool early = false;
    probes.send(url, timeoutMs, [&](const ProbeResult& r) {
        early = early || inside;
        got = r;
    });
    inside = false;
    (void)QTest::qWaitFor([&] { return got.has_value(); }, timeoutMs + 20000);
    if (calledInsideSend)
        *calledInsideSend = early;
    return got;
}

// Waits until every probe has closed what it opened.
inline bool allClosed(Probes& probes) {
    return QTest::qWaitFor([&] { return probes.open() == 0; }, 20000);
}

// A generous bound for answers that come: a busy machine under the sanitizers is slow.
inline constexpr int kAnswerMs = 10000;
// A bound that a peer that never answers runs past.
inline constexpr int kShortMs = 500;

} // namespace probetest
