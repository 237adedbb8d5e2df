#pragma once

#include "metrics/FleetReport.h"
#include "metrics/HttpAnswer.h"
#include "metrics/HttpLimits.h"
#include "metrics/ListenAddress.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class FleetEndpoints;
class HttpConnection;
class HttpLater;
class StatusFront;
class StatusService;
class StatusSource;
class TcpListener;
struct HttpRequest;

// Serves GET /metrics on one configured address, on the event loop, and with a status service
// also the status page and its JSON API (StatusEndpoints), answered when the service has them
// (StatusFront shares and bounds that work), so /metrics never waits for a page. Any other
// path gets 404, a method other than GET or HEAD on /metrics 405. A small HTTP/1.1 server of its
// own: every client is bounded in connections, bytes and time (HttpLimits), whatever it sends or
// leaves unread.
class MetricsServer : public QObject {
    Q_OBJECT
public:
    using Exposition = std::function<QByteArray()>;

    explicit MetricsServer(Exposition exposition, QObject* parent = nullptr);
    MetricsServer(Exposition exposition, const HttpLimits& limits, QObject* parent = nullptr);
    ~MetricsServer() override;

    // False with the reason in *error when the address cannot be had (in use, not local).
    bool listen(const ListenAddress& where, QString* error);
    bool isListening() const;
    // After a failed listen: tries again every retryMs until the address can be had, then
    // nowListening() says so once. Monitoring never waits for it.
    void keepTrying(const ListenAddress& where, int retryMs);
    quint16 port() const; // the bound port (useful with port 0 in tests)
    int connectionCount() const { return static_cast<int>(Connections.size()); }
    // Answer bytes waiting to go out to the connection that has the most.
    qint64 largestUnsent() const;
    // Of them, the most copied into one connection's socket buffer.
    qint64 largestCopied() const;
    // Serves the status page from service; nullptr: none.
    void setStatusService(std::unique_ptr<StatusService> service);
    // /fleet and /api/fleet answer 503 until setFleetPages; without a call they stay 404.
    void serveFleet();
    // The same from a source read on this thread (LocalStatusService).
    void setStatusSource(std::unique_ptr<StatusSource> source);
    // Serves /fleet and /api/fleet from now on: these pages, rendered elsewhere (503 until the
    // first). Without a call those paths stay 404.
    void setFleetPages(const FleetPages& pages);

signals:
    void nowListening(const QString& line);

private:
    void retry();
    void accepted(qintptr descriptor);
    void makeRoom();
    void closed(HttpConnection* connection);
    std::optional<HttpAnswer> answer(const HttpRequest& request, const HttpLater& later);
    HttpAnswer metrics(const HttpRequest& request);

    Exposition Produce;
    HttpLimits Limits;
    TcpListener* Listener;
    QList<HttpConnection*> Connections;
    std::unique_ptr<StatusFront> Status;
    std::unique_ptr<FleetEndpoints> Fleet;
    QTimer Retry;
    ListenAddress RetryWhere;
};
