#pragma once

#include "metrics/ListenAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;

// Serves GET /metrics on one configured address, on the event loop. Any other path gets 404,
// any other method on /metrics 405.
class MetricsServer : public QObject {
    Q_OBJECT
public:
    using Exposition = std::function<QByteArray()>;

    explicit MetricsServer(Exposition exposition, QObject* parent = nullptr);
    ~MetricsServer() override;

    // False with the reason in *error when the address cannot be had (in use, not local).
    bool listen(const ListenAddress& where, QString* error);
    bool isListening() const;
    quint16 port() const; // the bound port (useful with port 0 in tests)

private:
    class Http;
    Exposition Produce;
    std::unique_ptr<Http> Server;
    QTcpServer* Tcp = nullptr; // owned by Server once bound
};
