/*
 * Carries what the probes have in common: finding the address, timing the exchange and reporting
 * its outcome. start() leads to begin() of the subclass, directly for an address or through a
 * lookup for a name. The subclass then calls reply() or fail(), and later end(). Judged lets just
 * the first verdict through, and Ended keeps a stopped probe from beginning.
 */
#include "probe/Probe.h"

#include "platform/PeerText.h"
#include "probe/ProbeTexts.h"

#include <QTimer>

Probe::Probe(ProbeTarget target, QObject* parent) : QObject(parent), Target(std::move(target)) {}

// 200 gives "200 ms", 2000 gives "2 s" and 1500 gives "1.5 s".
QString Probe::duration(int ms) {
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

void Probe::start() {
    QHostAddress literal;
    if (literal.setAddress(Target.host)) {
        // Put off to the event loop, so a failure inside begin() is not reported before start()
        // returns. stop() may come first, hence the test of Ended.
        QTimer::singleShot(0, this, [this, literal] {
            if (Ended)
                return;
            Address = literal.toString();
            Clock.start();
            begin(literal);
        });
        return;
    }
    QHostInfo::lookupHost(Target.host, this, &Probe::lookedUp);
}

void Probe::lookedUp(const QHostInfo& info) {
    if (Ended)
        return;
    QHostAddress chosen;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = a;
            break;
        }
        // The first address of another family is kept in case no IPv4 address follows.
        if (chosen.isNull())
            chosen = a;
    }
    if (chosen.isNull()) {
        const QString why = info.error() != QHostInfo::NoError
                                ? PeerText::oneLine(info.errorString(), 200)
                                : QStringLiteral("no address");
        fail(ProbeTexts::HostNotFound.arg(Target.host, why), ProbeTexts::kKindLookup);
        end();
        return;
    }
    Address = chosen.toString();
    // Started after the lookup, so the round trip leaves out the time spent on the name.
    Clock.start();
    begin(chosen);
}

void Probe::reply(const QString& from, std::int64_t roundTripUs) {
    if (Judged)
        return;
    Judged = true;
    ProbeResult r;
    r.replied = true;
    r.address = Address;
    r.replyFrom = from;
    // At least 1, because 0 stands for no reply.
    r.roundTripUs = qMax<std::int64_t>(1, roundTripUs >= 0 ? roundTripUs : elapsedUs());
    emit verdict(r);
}

void Probe::fail(const QString& error, const char* kind, const QString& from) {
    if (Judged)
        return;
    Judged = true;
    ProbeResult r;
    r.address = Address;
    r.replyFrom = from;
    r.error = PeerText::oneLine(error);
    r.kind = QLatin1String(kind);
    emit verdict(r);
}

void Probe::end() {
    if (Ended)
        return;
    // Set before close(), so a nested call returns at once.
    Ended = true;
    close();
    // Whoever hears it may delete the probe: never from inside the socket's own signal.
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

void Probe::stop() {
    end();
}
