#pragma once

#include "probe/Probe.h"

#include <QUdpSocket>
#include <cstdint>
#include <memory>

// dns://server[:port]/name: one query over UDP from a port of its own with a random id. Only a
// datagram from the server's address and port that carries our id and our question is its
// answer; anything else is read and dropped. NOERROR with a record of the asked type is a
// reply; NXDOMAIN, SERVFAIL and the rest fail with their names.
class DnsProbe : public Probe {
    Q_OBJECT
public:
    // Datagrams read in one go before the event loop has its turn again.
    static constexpr int kMaxDatagramsAtOnce = 64;

    using Probe::Probe;
    ~DnsProbe() override;
    QString waitingFor(int ms) const override;

protected:
    void begin(const QHostAddress& address) override;
    void close() override;

private:
    void readSome();

    std::unique_ptr<QUdpSocket> Socket;
    QHostAddress Server;
    std::uint16_t Id = 0;
};
