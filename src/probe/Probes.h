#pragma once

#include "probe/CaFiles.h"
#include "probe/ProbeResult.h"
#include "probe/ProbeTarget.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class Probe;
class QTimer;

// Probes to many targets at once, each a URL ProbeTarget reads. Each probe opens its own
// socket and closes it when it ends: at its answer, or once its time (the timeout, or the late
// window when longer) has passed.
class Probes : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const ProbeResult&)>;
    // A reply that came after its probe had been judged, within the probe's late window.
    using Late = std::function<void(std::int64_t roundTripUs)>;

    explicit Probes(QObject* parent = nullptr);
    ~Probes() override;

    // One probe to target; done runs exactly once, always later from the event loop: with the
    // verdict if it came within timeoutMs, else with what the probe was still waiting for. A
    // reply within lateMs (when longer) still reaches late. Returns the probe's number.
    std::uint64_t send(const ProbeTarget& target, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {});
    // The same for a URL; one that does not parse ends at once (later) with why.
    std::uint64_t send(const QString& url, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {});
    // Drops a probe (or all): its done never runs and its socket is closed.
    void cancel(std::uint64_t probe);
    void cancelAll();

    // The ca_file of each https:// target, read now (the probes never read a file); returns
    // the files that give no certificate, each with why.
    QStringList loadCaFiles(const QStringList& paths) { return Authorities.load(paths); }

    // Probes not judged yet.
    std::size_t pending() const;
    // Probes with a socket still open (judged ones may read on in their late window).
    std::size_t open() const { return Running.size(); }
    // Bytes read from HTTP answers by probes that ended (a bound's witness for the tests).
    qint64 bytesRead() const { return BytesRead; }

private:
    struct Run;
    void verdict(std::uint64_t id, const ProbeResult& result);
    void timedOut(std::uint64_t id);
    void finished(std::uint64_t id);

    CaFiles Authorities;
    std::uint64_t NextId = 0;
    qint64 BytesRead = 0;
    std::map<std::uint64_t, std::unique_ptr<Run>> Running;
};
