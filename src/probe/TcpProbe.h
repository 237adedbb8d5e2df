#pragma once

#include "probe/Probe.h"

#include <QTcpSocket>
#include <memory>

// tcp://host:port: a connect is a reply, its time the round trip; a refusal (RST) is one too
// unless the target says refused=down (the host answered, the service did not). The
// connection is closed as soon as it is made.
class TcpProbe : public Probe {
    Q_OBJECT
public:
    using Probe::Probe;
    ~TcpProbe() override;
    QString waitingFor(int ms) const override;

protected:
    void begin(const QHostAddress& address) override;
    void close() override;

private:
    void connected();
    void failed(QAbstractSocket::SocketError error);

    std::unique_ptr<QTcpSocket> Socket;
};
