/*
 * Turns the outcome of one TCP connect into a verdict. begin() opens a socket to the address it is
 * given and waits for one of two signals: connected() gives a reply, failed() a failure or, for a
 * refusal the target allows, a reply too. Either way end() comes after the verdict.
 */
#include "probe/TcpProbe.h"

#include "platform/PeerText.h"
#include "probe/ProbeSocket.h"
#include "probe/ProbeTexts.h"

namespace T = ProbeTexts;

TcpProbe::~TcpProbe() {
    if (Socket)
        abortQuietly(*Socket, this);
}

void TcpProbe::begin(const QHostAddress& address) {
    Socket = std::make_unique<QTcpSocket>();
    connect(Socket.get(), &QTcpSocket::connected, this, &TcpProbe::connected);
    connect(Socket.get(), &QTcpSocket::errorOccurred, this, &TcpProbe::failed);
    Socket->connectToHost(address, Target.port);
}

void TcpProbe::connected() {
    reply(address());
    end();
}

void TcpProbe::failed(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::ConnectionRefusedError) {
        // The host's own stack answered with a reset: alive, its service not listening.
        if (Target.refusedIsDown)
            fail(T::ConnectionRefused.arg(Target.peer()), T::kKindRefused, address());
        else
            reply(address());
    } else {
        // Both values go in with one arg() call, so a % sequence in the first is not filled by the
        // second.
        fail(T::ConnectFailed.arg(Target.peer(), PeerText::oneLine(Socket->errorString(), 200)),
             T::kKindConnect);
    }
    end();
}

void TcpProbe::close() {
    dropSocketLater(Socket, this);
}

QString TcpProbe::waitingFor(int ms) const {
    return T::NoConnection.arg(Target.peer(), duration(ms));
}
