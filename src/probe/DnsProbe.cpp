/*
 * Sends one DNS query over UDP and turns the first datagram that answers it into a verdict.
 * begin() stores the server address and the id, and readSome() holds every datagram against them
 * before it looks at the result. Once there is a verdict, end() closes the socket through close(),
 * so a null Socket means the exchange is over.
 */
#include "probe/DnsProbe.h"

#include "platform/PeerText.h"
#include "probe/DnsMessage.h"
#include "probe/ProbeSocket.h"
#include "probe/ProbeTexts.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>

namespace T = ProbeTexts;

DnsProbe::~DnsProbe() {
    if (Socket)
        abortQuietly(*Socket, this);
}

void DnsProbe::begin(const QHostAddress& address) {
    Server = address;
    // The bound is exclusive, so the id covers 0 to 65535.
    Id = std::uint16_t(QRandomGenerator::system()->bounded(0x10000));
    Socket = std::make_unique<QUdpSocket>();
    const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QHostAddress(QHostAddress::AnyIPv6)
                                 : QHostAddress(QHostAddress::AnyIPv4);
    const QByteArray query = DnsMessage::query(Id, Target.path, Target.dnsType);
    // Port 0 lets the system pick a free port; the wildcard address must be of the server's
    // family.
    if (!Socket->bind(any, 0) || Socket->writeDatagram(query, address, Target.port) < 0) {
        fail(T::DnsSendFailed.arg(Target.path, Target.peer(),
                                  PeerText::oneLine(Socket->errorString(), 200)),
             T::kKindConnect);
        end();
        return;
    }
    connect(Socket.get(), &QUdpSocket::readyRead, this, &DnsProbe::readSome);
}

void DnsProbe::readSome() {
    // A queued call may arrive after close(), hence the test of Socket before it is used.
    for (int n = 0; Socket && n < kMaxDatagramsAtOnce && Socket->hasPendingDatagrams(); ++n) {
        // One byte more than allowed, so an oversized datagram shows as 4097 bytes and read()
        // refuses it instead of parsing a cut one.
        const QNetworkDatagram d = Socket->receiveDatagram(DnsMessage::kMaxAnswerBytes + 1);
        // The tolerant comparison takes an IPv4 address and its IPv6-mapped form as equal.
        const bool fromServer =
            d.senderAddress().isEqual(Server, QHostAddress::TolerantConversion) &&
            d.senderPort() == Target.port;
        const auto answer =
            fromServer ? DnsMessage::read(d.data(), Id, Target.path, Target.dnsType) : std::nullopt;
        if (!answer)
            continue; // not our answer: dropped
        const QString from = Server.toString();
        if (answer->rcode == DnsMessage::kRcodeNoError && answer->records > 0) {
            reply(from);
        } else if (answer->rcode == DnsMessage::kRcodeNoError) {
            fail(T::DnsNoRecord.arg(Target.typeName(), Target.path, Target.peer()), T::kKindNoData,
                 from);
        } else {
            // NXDOMAIN and SERVFAIL have kinds of their own; another code, such as REFUSED, shares
            // the general kind and is told apart by its name in the text.
            const char* kind = answer->rcode == DnsMessage::kRcodeNxDomain   ? T::kKindNxdomain
                               : answer->rcode == DnsMessage::kRcodeServFail ? T::kKindServfail
                                                                             : T::kKindRcode;
            fail(T::DnsRcode.arg(DnsMessage::rcodeName(answer->rcode), Target.path, Target.peer()),
                 kind, from);
        }
        end();
        return;
    }
    // More waiting: read it on the next turn, after other work had its share.
    if (Socket && Socket->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &DnsProbe::readSome, Qt::QueuedConnection);
}

void DnsProbe::close() {
    dropSocketLater(Socket, this);
}

QString DnsProbe::waitingFor(int ms) const {
    return T::NoDnsAnswer.arg(Target.peer(), Target.path, duration(ms));
}
