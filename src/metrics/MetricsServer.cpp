#include "metrics/MetricsServer.h"

#include "metrics/MetricsTexts.h"
#include "platform/TlsDeferral.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

// One path needs no router: QHttpServer's compiles a regular expression per rule and keeps
// the expression engine resident for it.
class MetricsServer::Http : public QAbstractHttpServer {
public:
    explicit Http(Exposition& produce) : Produce(produce) {}

private:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.url().path() != QLatin1String(MetricsTexts::kPath))
            return false;
        QHttpServerResponder responder = makeResponder(request, socket);
        if (request.method() != QHttpServerRequest::Method::Get)
            responder.write({{QByteArrayLiteral("Allow"), QByteArrayLiteral("GET")}},
                            QHttpServerResponder::StatusCode::MethodNotAllowed);
        else
            responder.write(Produce(), QByteArray(MetricsTexts::kContentType));
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

    Exposition& Produce;
};

MetricsServer::MetricsServer(Exposition exposition, QObject* parent)
    : QObject(parent), Produce(std::move(exposition)) {
    // Plain HTTP only: its TLS configuration need not load the TLS library.
    WithoutTlsBackends([this] { Server = std::make_unique<Http>(Produce); });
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
    Server->bind(tcp.release()); // the HTTP server takes it as its child
    return true;
}

bool MetricsServer::isListening() const {
    return Tcp && Tcp->isListening();
}

quint16 MetricsServer::port() const {
    return Tcp ? Tcp->serverPort() : 0;
}
