#pragma once

#include "probe/ProbeResult.h"
#include "probe/ProbeTarget.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

// One probe of one target: looks the host up when it is a name (an IPv4 address first, as the
// echoes do), then does its kind's exchange. verdict comes at most once, finished exactly once
// after it (or alone, when stopped), both from the event loop; after finished nothing is open.
// A probe has no clock of its own: whoever runs it bounds it and stops it.
class Probe : public QObject {
    Q_OBJECT
public:
    explicit Probe(ProbeTarget target, QObject* parent = nullptr);

    // Starts the lookup or the exchange; nothing is reported from inside.
    void start();
    // Closes whatever is open; finished follows (later) unless it already came.
    void stop();
    // What the probe still waits for, as the failure reads when it has waited ms for it.
    virtual QString waitingFor(int ms) const = 0;
    // Bytes of the answer read (HTTP: head and body).
    virtual qint64 bytesRead() const { return 0; }

    const ProbeTarget& target() const { return Target; }
    // Where the probe goes; "" until the name is looked up.
    QString address() const { return Address; }

    // "200 ms", "2 s", "1.5 s": how a bound reads in a failure.
    static QString duration(int ms);

signals:
    void verdict(const ProbeResult& result);
    void finished();

protected:
    // The exchange with the address the host resolved to; the clock starts here.
    virtual void begin(const QHostAddress& address) = 0;
    // Closes the sockets; no signal of them may come after.
    virtual void close() = 0;

    // The reply, its round trip measured up to now or given (the first byte's time).
    void reply(const QString& from, std::int64_t roundTripUs = -1);
    void fail(const QString& error, const char* kind, const QString& from = {});
    // Ends the probe: close() and finished, once.
    void end();
    std::int64_t elapsedUs() const { return Clock.nsecsElapsed() / 1000; }

    const ProbeTarget Target;
    QElapsedTimer Clock;

private:
    void lookedUp(const QHostInfo& info);

    QString Address;
    bool Judged = false;
    bool Ended = false;
};
