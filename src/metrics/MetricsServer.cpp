#include "metrics/MetricsServer.h"

#include "metrics/MetricsTexts.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

MetricsServer::MetricsServer(Exposition exposition, QObject* parent)
    : QObject(parent), Produce(std::move(exposition)), Http(std::make_unique<QHttpServer>()) {
    Http->route(QString::fromLatin1(MetricsTexts::kPath), [this](const QHttpServerRequest& req) {
        if (req.method() != QHttpServerRequest::Method::Get) {
            QHttpServerResponse refused(QHttpServerResponse::StatusCode::MethodNotAllowed);
            refused.addHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
            return refused;
        }
        return QHttpServerResponse(QByteArray(MetricsTexts::kContentType), Produce());
    });
}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::listen(const ListenAddress& where, QString* error) {
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(where.Address, where.Port)) {
        if (error)
            *error = QString::fromLatin1(MetricsTexts::kCannotListen)
                         .arg(where.toString(), tcp->errorString());
        return false;
    }
    Tcp = tcp.get();
    Http->bind(tcp.release()); // the HTTP server takes it as its child
    return true;
}

bool MetricsServer::isListening() const {
    return Tcp && Tcp->isListening();
}

quint16 MetricsServer::port() const {
    return Tcp ? Tcp->serverPort() : 0;
}
