/*
 * Accepts TCP connections within a fixed cap and answers their requests, from the metrics producer
 * or from the optional fleet and status parts. The listener hands over a raw descriptor, which
 * becomes a connection owned by this object; each request comes back through a callback that picks
 * the responder by path. A connection stays in the list until it reports itself closed, which also
 * lets the listener resume. If the address can't be had at first, a timer repeats the attempt.
 */
#include "metrics/MetricsServer.h"

#include "metrics/FleetEndpoints.h"
#include "metrics/HttpConnection.h"
#include "metrics/HttpRequest.h"
#include "metrics/HttpTexts.h"
#include "metrics/MetricsTexts.h"
#include "metrics/StatusEndpoints.h"
#include "metrics/StatusFront.h"
#include "metrics/StatusService.h"
#include "metrics/StatusSource.h"
#include "metrics/TcpListener.h"

#include <QTcpSocket>
#include <unistd.h>

namespace H = HttpTexts;

MetricsServer::MetricsServer(Exposition exposition, QObject* parent)
    : MetricsServer(std::move(exposition), HttpLimits(), parent) {}

MetricsServer::MetricsServer(Exposition exposition, const HttpLimits& limits, QObject* parent)
    : QObject(parent), Produce(std::move(exposition)), Limits(limits),
      Listener(new TcpListener(limits.AcceptPauseMs, this)) {
    connect(Listener, &TcpListener::accepted, this, &MetricsServer::accepted);
    connect(&Retry, &QTimer::timeout, this, &MetricsServer::retry);
}

MetricsServer::~MetricsServer() {
    // The connections go with this object; none may report back into a half-gone server.
    for (HttpConnection* c : std::as_const(Connections))
        disconnect(c, nullptr, this, nullptr);
}

// Passing null removes the status front, and its paths then fall through to metrics(), which
// answers 404.
void MetricsServer::setStatusService(std::unique_ptr<StatusService> service) {
    Status.reset(service ? new StatusFront(std::move(service), Limits) : nullptr);
}

void MetricsServer::serveFleet() {
    if (!Fleet)
        Fleet = std::make_unique<FleetEndpoints>();
}

void MetricsServer::setFleetPages(const FleetPages& pages) {
    serveFleet();
    Fleet->set(pages);
}

qint64 MetricsServer::largestCopied() const {
    qint64 most = 0;
    for (const HttpConnection* c : Connections)
        most = qMax(most, c->copiedBytes());
    return most;
}

void MetricsServer::setStatusSource(std::unique_ptr<StatusSource> source) {
    setStatusService(source ? std::make_unique<LocalStatusService>(std::move(source)) : nullptr);
}

qint64 MetricsServer::largestUnsent() const {
    qint64 most = 0;
    for (const HttpConnection* c : Connections)
        most = qMax(most, c->unsentBytes());
    return most;
}

// The error pointer may be null, as it is when retry() calls.
bool MetricsServer::listen(const ListenAddress& where, QString* error) {
    QString reason;
    if (!Listener->listen(where.Address, where.Port, &reason)) {
        if (error)
            *error = QString::fromLatin1(MetricsTexts::kCannotListen).arg(where.toString(), reason);
        return false;
    }
    return true;
}

// The first new attempt comes after retryMs, not at once. A second call replaces both the address
// and the interval.
void MetricsServer::keepTrying(const ListenAddress& where, int retryMs) {
    RetryWhere = where;
    Retry.start(retryMs);
}

void MetricsServer::retry() {
    if (!listen(RetryWhere, nullptr))
        return; // said once at the start; the next try follows
    // Stopping the timer at the first success is what makes the announcement come once.
    Retry.stop();
    emit nowListening(QString::fromLatin1(MetricsTexts::kNowListening).arg(RetryWhere.toString()));
}

bool MetricsServer::isListening() const {
    return Listener->isListening();
}

quint16 MetricsServer::port() const {
    return Listener->port();
}

void MetricsServer::accepted(qintptr descriptor) {
    auto* socket = new QTcpSocket;
    // The socket takes over the descriptor only on success; after a failure it must be closed by
    // hand or it would leak.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    // Room is made before the new connection joins the list, so the newcomer can't be chosen as
    // the one to go.
    makeRoom();
    auto* connection = new HttpConnection(
        socket, Limits, [this](const HttpRequest& r, const HttpLater& l) { return answer(r, l); },
        this);
    connect(connection, &HttpConnection::closed, this, &MetricsServer::closed);
    Connections.append(connection);
}

// At the cap the least recently active idle connection goes (a scraper's live one is the most
// recent); with none idle, the least recently active of all.
void MetricsServer::makeRoom() {
    // Only closed() shortens the list, so close() has to report back before it returns for this
    // loop to move on. The empty check ends it even with a cap of 0.
    while (Connections.size() >= Limits.MaxConnections && !Connections.isEmpty()) {
        HttpConnection* victim = nullptr;
        // The second pass runs only if the first found nobody idle. With a busy connection last
        // active at 10 and idle ones at 20 and 30, the one at 20 goes.
        for (bool idleOnly : {true, false}) {
            for (HttpConnection* c : std::as_const(Connections))
                if ((!idleOnly || c->idle()) &&
                    (!victim || c->lastActivity() < victim->lastActivity()))
                    victim = c;
            if (victim)
                break;
        }
        victim->close();
    }
}

void MetricsServer::closed(HttpConnection* connection) {
    Connections.removeOne(connection);
    // Deletion is deferred because this slot is called from a signal of the connection itself,
    // whose code may still be running.
    connection->deleteLater();
    Listener->resume(); // a descriptor is free again
}

std::optional<HttpAnswer> MetricsServer::answer(const HttpRequest& request,
                                                const HttpLater& later) {
    // The optional parts are asked first and only if set up; what they don't serve ends in
    // metrics(). The status answer may come later, so its callback holds its own copy of later.
    if (Fleet && FleetEndpoints::serves(request.Path))
        return Fleet->answer(request);
    if (Status && StatusEndpoints::serves(request.Path))
        return Status->answer(request, later.peer(),
                              [later](const HttpAnswer& a) { later.answer(a); });
    return metrics(request);
}

// The path is checked before the method: a POST to an unknown path gets 404, a POST to the metrics
// path 405 with the Allow header HTTP requires.
HttpAnswer MetricsServer::metrics(const HttpRequest& request) {
    HttpAnswer a;
    if (request.Path != MetricsTexts::kPath) {
        a.Status = H::kStatusNotFound;
    } else if (request.Method != H::kGet && request.Method != H::kHead) {
        a.Status = H::kStatusMethodNotAllowed;
        a.Headers.append({QByteArray("Allow"), QByteArray(H::kGetOrHead)});
    } else {
        a.Headers.append({QByteArray("Content-Type"), QByteArray(MetricsTexts::kContentType)});
        // The text is produced anew for each accepted request, HEAD included, and not at all for
        // the error answers.
        a.Body = Produce();
    }
    return a;
}
