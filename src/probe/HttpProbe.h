#pragma once

#include "probe/CaFiles.h"
#include "probe/HttpResponseHead.h"
#include "probe/Probe.h"

#include <QSslError>
#include <QSslSocket>
#include <memory>
#include <utility>

// http:// and https://: one GET on a connection of its own ("Connection: close"); an answer
// whose status lies in the target's range (below 400 unless it says) is a reply, its round
// trip the time to the answer's first byte since the connect began. Redirects are answers,
// never followed. Certificates are checked against the system's authorities plus the target's
// ca_file (read with the settings) and the host name. After the verdict at most kMaxBodyBytes of
// the body are read, then the connection is closed.
class HttpProbe : public Probe {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;

    using Probe::Probe;
    // The target's ca_file as read with the settings (before start).
    void setAuthorities(CaFiles::Entry authorities) { Authorities = std::move(authorities); }
    ~HttpProbe() override;
    QString waitingFor(int ms) const override;
    qint64 bytesRead() const override { return Read; }

protected:
    void begin(const QHostAddress& address) override;
    void close() override;

private:
    enum class Step { Connecting, Handshaking, Asking, Head, Body };

    void ready();
    void readSome();
    void judgeHead();
    void failed(QAbstractSocket::SocketError error);
    void closedByPeer();
    QByteArray request() const;

    CaFiles::Entry Authorities;
    std::unique_ptr<QSslSocket> Socket;
    Step At = Step::Connecting;
    HttpResponseHead Head;
    QString CertificateProblem;
    std::int64_t FirstByteUs = -1;
    qint64 Read = 0;
    qint64 BodyRead = 0;
};
