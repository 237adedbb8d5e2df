#pragma once

#include "metrics/HttpAnswer.h"
#include "metrics/HttpLimits.h"
#include "metrics/HttpRequest.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class StatusService;

// Between the server and a StatusService: what one client can make the program compute is
// bounded. The page and /api/status are rendered at most once per StatusCacheMs for each query,
// and every client asking meanwhile (or while that render is under way) gets the same bytes.
// Any other work a client address starts is counted: beyond StatusWorkPerWindow in
// StatusWorkWindowMs it gets 429 with Retry-After, and while the service has a few asks it has
// not answered yet, whoever asks for more gets 503 with Retry-After: its backlog stays short.
class StatusFront : public QObject {
public:
    using Reply = std::function<void(const HttpAnswer&)>;

    StatusFront(std::unique_ptr<StatusService> service, const HttpLimits& limits,
                QObject* parent = nullptr);
    ~StatusFront() override;

    // The answer now (shared, refused), or nullopt: reply gets it later, at most once.
    std::optional<HttpAnswer> answer(const HttpRequest& request, const QHostAddress& client,
                                     Reply reply);

private:
    struct Waiter {
        Reply Send;
        bool Head = false;
    };
    struct Shared {
        HttpAnswer Answer;
        qint64 RenderedMs = -1; // -1: none yet
        quint64 Ticket = 0;     // the render under way, 0: none
        qint64 AskedMs = 0;
        QList<Waiter> Waiting;
    };
    struct Single {
        Waiter To;
        qint64 AskedMs = 0;
    };
    struct Budget {
        qint64 FromMs = 0;
        int Used = 0;
    };

    void answered(quint64 ticket, const HttpAnswer& answer);
    bool spend(const QHostAddress& client, qint64 now);
    void forgetStale(qint64 now);

    std::unique_ptr<StatusService> Service;
    const HttpLimits& Limits;
    QElapsedTimer Clock;
    quint64 LastTicket = 0;
    QHash<QByteArray, Shared> Cache;        // by path and query
    QHash<quint64, QByteArray> CacheTicket; // a render under way: its cache key
    QHash<quint64, Single> Singles;         // answers for one client alone
    QHash<QHostAddress, Budget> Budgets;
    QHash<quint64, qint64> Outstanding; // asks the service has not answered: when asked
};
