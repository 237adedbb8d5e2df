#include "IcmpService.h"

#include "Icmp6Packet.h"
#include "IcmpPacket.h"
#include "IcmpTexts.h"
#include "IpStatus.h"

#include <QEvent>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <linux/sock_diag.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Large enough for any IPv4 datagram, so nothing we read is ever cut.
constexpr std::size_t kReceiveBufferSize = 65536;
// Drained before a request: more than this many stale packets means a flood; stop there.
constexpr int kMaxStaleDrain = 4096;
// Read per wake-up of the notifier, so that a flood of foreign packets never holds the event
// loop for long; what is left wakes it again.
constexpr int kMaxReadPerWake = 256;
// Echoes whose late reply is still listened for; beyond this the oldest go.
constexpr std::size_t kMaxLate = 8192;

std::int64_t clockNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The kernel stamps replies on this clock.
std::int64_t realtimeNs() {
    return clockNs(CLOCK_REALTIME);
}

// Deadlines run on the clock Qt's timers run on, which no clock setting moves.
std::int64_t monotonicNs() {
    return clockNs(CLOCK_MONOTONIC);
}

std::uint32_t statusForSendError(int err) {
    switch (err) {
    case ENETUNREACH:
        return IpStatus::DestNetUnreachable;
    case EHOSTUNREACH:
        return IpStatus::DestHostUnreachable;
    case EMSGSIZE:
        return IpStatus::PacketTooBig;
    case ENOBUFS:
    case ENOMEM:
        return IpStatus::NoResources;
    default:
        return IpStatus::GeneralFailure;
    }
}

// Random for every engine: copies of the program in other PID namespaces share the network
// and may share a process id, so neither the identifier nor the first sequence number may
// come from it.
std::uint16_t randomWord() {
    return std::uint16_t(QRandomGenerator::system()->generate());
}

// A raw socket is handed every echo reply and ICMP error of its network namespace. This
// filter keeps, in the kernel, only what can be ours: echo replies with our identifier and
// the error types that quote a request. The rest never takes room in our receive queue.
bool attachRawFilter(int fd, std::uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X: IP header size
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 5, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_SOURCE_QUENCH, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_PARAMETERPROB, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0),           // drop
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu), // keep whole
    };
    const sock_fprog program{std::uint16_t(std::size(code)), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// The same for a raw ICMPv6 socket, whose filter sees the ICMPv6 message without the IPv6
// header: echo replies with our identifier, and every other type the ICMP6_FILTER let through.
bool attachRawFilter6(int fd, std::uint16_t identifier) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0), // ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_ECHO_REPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4), // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu), // keep whole
        BPF_STMT(BPF_RET | BPF_K, 0),           // drop
    };
    const sock_fprog program{std::uint16_t(std::size(code)), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Only echo replies and the errors that quote a request reach a raw ICMPv6 socket.
bool setIcmp6Filter(int fd) {
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                     ICMP6_PARAM_PROB})
        ICMP6_FILTER_SETPASS(type, &filter);
    return ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0;
}

// The socket's readiness goes straight to the engine: the activated signal's dispatch would cost
// every wake-up a metacall on top of the event itself.
class ReadNotifier final : public QSocketNotifier {
public:
    ReadNotifier(int fd, std::function<void()> ready)
        : QSocketNotifier(fd, QSocketNotifier::Read), ready_(std::move(ready)) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        if (isEnabled())
            ready_();
        return true;
    }

private:
    std::function<void()> ready_;
};

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

namespace {

QString optionFailure(const char* option, int err) {
    return QStringLiteral("%1: %2").arg(QLatin1String(option), errnoText(err));
}

// What the user can do about a socket of this kind that does not open with err; empty when
// nothing fits.
QString remedyFor(IcmpService::Family family, IcmpService::SocketKind kind, int err) {
    const bool ping = kind == IcmpService::SocketKind::Ping;
    // Either kind, IPv6 only: a kernel without IPv6 (built so, or booted with ipv6.disable=1).
    if (family == IcmpService::Family::V6 && err == EAFNOSUPPORT)
        return QLatin1String(IcmpTexts::Ipv6Remedy);
    switch (err) {
    // Ping socket: the user's group lies outside net.ipv4.ping_group_range.
    // Raw socket: a security module refuses it even with the capability.
    case EACCES:
        return ping ? QLatin1String(IcmpTexts::PingGroupRemedy) : QString();
    // Raw socket: the process lacks CAP_NET_RAW.
    case EPERM:
        return ping ? QString() : QLatin1String(IcmpTexts::NetRawRemedy);
    // Either kind: the process or the system has no file descriptor left.
    case EMFILE:
    case ENFILE:
        return QLatin1String(IcmpTexts::FileLimitRemedy);
    // Either kind: the kernel has no memory for another socket.
    case ENOBUFS:
    case ENOMEM:
        return QLatin1String(IcmpTexts::MemoryRemedy);
    // Ping socket: a kernel built without ping sockets (the raw socket is tried next).
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EAFNOSUPPORT:
    default:
        return {};
    }
}

} // namespace

// A socket of the given kind with every option the echo needs, or -1 with the reason.
int IcmpService::openSocket(Family family, SocketKind kind, std::uint16_t identifier,
                            QString* reason, QString* remedy) {
    const int type = kind == SocketKind::Ping ? SOCK_DGRAM : SOCK_RAW;
    const bool v6 = family == Family::V6;
    const int fd =
        ::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, v6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP);
    if (fd < 0) {
        const int err = errno;
        *reason = errnoText(err);
        *remedy = remedyFor(family, kind, err);
        return -1;
    }
    const int on = 1;
    const int tos = 0;
    const char* failed = nullptr;
    if (v6) {
        if (::setsockopt(fd, SOL_IPV6, IPV6_TCLASS, &tos, sizeof tos) != 0)
            failed = "IPV6_TCLASS";
        else if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
            failed = "SO_TIMESTAMPNS";
        else if (kind == SocketKind::Raw && !setIcmp6Filter(fd))
            failed = "ICMP6_FILTER";
        else if (kind == SocketKind::Raw && !attachRawFilter6(fd, identifier))
            failed = "SO_ATTACH_FILTER";
        // A ping socket hears of router errors only through its error queue.
        else if (kind == SocketKind::Ping &&
                 ::setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on) != 0)
            failed = "IPV6_RECVERR";
        // No IPv6 header comes with a message of either kind: the hop limit comes beside it.
        else if (::setsockopt(fd, SOL_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0)
            failed = "IPV6_RECVHOPLIMIT";
        else if (::setsockopt(fd, SOL_IPV6, IPV6_RECVTCLASS, &on, sizeof on) != 0)
            failed = "IPV6_RECVTCLASS";
    } else if (::setsockopt(fd, SOL_IP, IP_TOS, &tos, sizeof tos) != 0)
        failed = "IP_TOS";
    // The kernel's receive time of each reply, the same clock ping reads its round trips from.
    else if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        failed = "SO_TIMESTAMPNS";
    else if (kind == SocketKind::Raw && !attachRawFilter(fd, identifier))
        failed = "SO_ATTACH_FILTER";
    // Without IP_RECVERR every router error would read as "Request timed out".
    else if (kind == SocketKind::Ping && ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0)
        failed = "IP_RECVERR";
    else if (kind == SocketKind::Ping && ::setsockopt(fd, SOL_IP, IP_RECVTTL, &on, sizeof on) != 0)
        failed = "IP_RECVTTL";
    else if (kind == SocketKind::Ping && ::setsockopt(fd, SOL_IP, IP_RECVTOS, &on, sizeof on) != 0)
        failed = "IP_RECVTOS";
    if (failed) {
        const int err = errno;
        ::close(fd);
        *reason = optionFailure(failed, err);
        remedy->clear();
        return -1;
    }
    return fd;
}

std::unique_ptr<IcmpService> IcmpService::open(QString* reason, QString* remedy) {
    return open(Family::V4, reason, remedy);
}

std::unique_ptr<IcmpService> IcmpService::open(Family family, QString* reason, QString* remedy) {
    const std::uint16_t identifier = randomWord();
    QString pingReason, pingRemedy, rawReason, rawRemedy;
    int fd = openSocket(family, SocketKind::Ping, identifier, &pingReason, &pingRemedy);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(
            new IcmpService(fd, family, SocketKind::Ping, identifier));
    fd = openSocket(family, SocketKind::Raw, identifier, &rawReason, &rawRemedy);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(
            new IcmpService(fd, family, SocketKind::Raw, identifier));
    if (reason)
        *reason = QStringLiteral("ping socket: %1; raw socket: %2").arg(pingReason, rawReason);
    if (remedy) {
        QStringList remedies;
        for (const QString& r : {pingRemedy, rawRemedy})
            if (!r.isEmpty() && !remedies.contains(r))
                remedies << r;
        *remedy = remedies.isEmpty() ? QString() : remedies.join(QStringLiteral(", or ")) + u'.';
        if (!remedy->isEmpty())
            (*remedy)[0] = remedy->at(0).toUpper();
    }
    return nullptr;
}

// One datagram read into the receive buffer, with its peer address and what its control
// messages said.
struct IcmpService::Message {
    union Peer {
        sockaddr_in v4;
        sockaddr_in6 v6;
    };
    Peer peer{};
    alignas(cmsghdr) char control[512];
    iovec iov{};
    msghdr header{};
    ssize_t size = -1;
    int error = 0;         // errno when size < 0
    std::int64_t rxNs = 0; // kernel receive time, or the time of reading when it gave none
    int ttl = -1, tos = -1;
    std::uint32_t dropped = 0; // the kernel's count of dropped packets, where it gives one
    bool hasError = false;     // an IP_RECVERR entry was attached
    sock_extended_err ee{};
    Peer offender{};
};

IcmpService::IcmpService(int fd, Family family, SocketKind kind, std::uint16_t identifier)
    : fd_(fd), family_(family), kind_(kind), identifier_(identifier), sequence_(randomWord()),
      receiveBuffer_(kReceiveBufferSize) {
    sizeReceiveBuffer();
    // The kernel's count of what it dropped for a full queue comes with each message, where the
    // socket kind gives it (checkDrops asks for it otherwise).
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // Always on: switching it per echo costs the event loop a wake-up each time, and a socket
    // read while idle keeps late replies and stray errors from piling up.
    // A read notifier also wakes for POLLERR, which is how a ping socket's error queue calls.
    notifier_ = std::make_unique<ReadNotifier>(fd_, [this] {
        readAwake();
        deliverFinished();
    });
}

IcmpService::~IcmpService() {
    cancelAll();
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

// The socket keeps its options, so only a change costs system calls.
bool IcmpService::prepareSocket(const IpOptionInformation& options) {
    const bool v6 = family_ == Family::V6;
    const bool dontFragment = options.Flags & kIpFlagDontFragment;
    const int ttl = options.Ttl;
    const int pmtu = v6 ? (dontFragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_DONT)
                        : (dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
    if (ttl != appliedTtl_) {
        if (::setsockopt(fd_, v6 ? SOL_IPV6 : SOL_IP, v6 ? IPV6_UNICAST_HOPS : IP_TTL, &ttl,
                         sizeof ttl) != 0)
            return false;
        appliedTtl_ = ttl;
    }
    if (pmtu != appliedPmtu_) {
        if (::setsockopt(fd_, v6 ? SOL_IPV6 : SOL_IP, v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER,
                         &pmtu, sizeof pmtu) != 0)
            return false;
        appliedPmtu_ = pmtu;
    }
    return true;
}

void IcmpService::receiveMessage(int flags, Message* m) {
    m->iov = iovec{receiveBuffer_.data(), receiveBuffer_.size()};
    m->header = msghdr{};
    m->header.msg_name = &m->peer;
    m->header.msg_namelen = sizeof m->peer;
    m->header.msg_iov = &m->iov;
    m->header.msg_iovlen = 1;
    m->header.msg_control = m->control;
    m->header.msg_controllen = sizeof m->control;
    do {
        m->size = ::recvmsg(fd_, &m->header, flags | MSG_DONTWAIT);
    } while (m->size < 0 && errno == EINTR);
    m->error = m->size < 0 ? errno : 0;
    if (m->size < 0)
        return;
    m->rxNs = 0;
    m->ttl = m->tos = -1;
    m->dropped = 0;
    m->hasError = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m->header); c; c = CMSG_NXTHDR(&m->header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            m->rxNs = std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
                   c->cmsg_len >= CMSG_LEN(sizeof(std::uint32_t))) {
            std::uint32_t dropped;
            std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
            m->dropped = dropped;
        } else if (c->cmsg_level == SOL_IPV6) {
            if (c->cmsg_type == IPV6_HOPLIMIT && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int hops;
                std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
                m->ttl = hops;
            } else if (c->cmsg_type == IPV6_TCLASS && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int tclass;
                std::memcpy(&tclass, CMSG_DATA(c), sizeof tclass);
                m->tos = tclass & 0xFF;
            } else if (c->cmsg_type == IPV6_RECVERR && c->cmsg_len >= CMSG_LEN(sizeof m->ee)) {
                std::memcpy(&m->ee, CMSG_DATA(c), sizeof m->ee);
                m->offender = Message::Peer{};
                if (c->cmsg_len >= CMSG_LEN(sizeof m->ee + sizeof m->offender.v6))
                    std::memcpy(&m->offender.v6, CMSG_DATA(c) + sizeof m->ee,
                                sizeof m->offender.v6);
                m->hasError = true;
            }
        } else if (c->cmsg_level != SOL_IP) {
            continue;
        } else if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            m->ttl = ttl;
        } else if (c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1)) {
            m->tos = *CMSG_DATA(c);
        } else if (c->cmsg_type == IP_RECVERR && c->cmsg_len >= CMSG_LEN(sizeof m->ee)) {
            std::memcpy(&m->ee, CMSG_DATA(c), sizeof m->ee);
            m->offender = Message::Peer{};
            if (c->cmsg_len >= CMSG_LEN(sizeof m->ee + sizeof m->offender.v4))
                std::memcpy(&m->offender.v4, CMSG_DATA(c) + sizeof m->ee, sizeof m->offender.v4);
            m->hasError = true;
        }
    }
    if (m->rxNs == 0)
        m->rxNs = realtimeNs();
}

void IcmpService::clearSocketError() {
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
}

IcmpService::Read IcmpService::readOne() {
    Message m;
    receiveMessage(0, &m);
    if (m.size < 0)
        return m.error != EAGAIN && m.error != EWOULDBLOCK ? Read::Other : Read::Empty;
    if (m.dropped > drops_)
        noteDrops(m.dropped);
    return matchMessage(m, false) ? Read::Finished : Read::Other;
}

bool IcmpService::readErrorQueue() {
    Message m;
    receiveMessage(MSG_ERRQUEUE, &m);
    if (m.size < 0)
        return false;
    matchMessage(m, true);
    return true;
}

// Whatever earlier requests left behind (late replies, queued errors, the pending socket error
// that fails the next send once) is read here: what answers an echo still in flight finishes
// it, the rest is dropped, so a reply always finds room in the receive queue.
void IcmpService::readQueued(int limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    if (p.revents & POLLIN)
        for (int i = 0; i < limit && readOne() != Read::Empty; ++i) {
        }
    if (p.revents & POLLERR) {
        if (kind_ == SocketKind::Ping)
            for (int i = 0; i < limit && readErrorQueue(); ++i) {
            }
        // A bare socket error (or a foreign queued one) must not keep the notifier awake.
        clearSocketError();
    }
}

// The notifier's call: the receive queue is read without asking first, every reply that waits
// (up to a bound, so a flood cannot hold the loop: what is left wakes the notifier again), so
// replies that came together are judged together, not one per pass of a busy event loop. Once
// the reply that ends the last echo awaited is read (and no late window is open), nothing queued
// behind it can end anything: it is read on the next wake-up, as an idle socket's strays are,
// which spares the read to EAGAIN and the poll after it on every echo. Only an empty receive
// queue leaves an error (queued or pending) as the reason for the wake-up.
void IcmpService::readAwake() {
    for (int i = 0; i < kMaxReadPerWake; ++i) {
        const Read read = readOne();
        if (read == Read::Empty) {
            readQueued(kMaxReadPerWake);
            return;
        }
        if (read == Read::Finished && awaiting_ == 0 && late_.empty())
            return;
    }
}

bool IcmpService::matches(const Message& m, bool errorQueue, std::uint32_t dest,
                          const Address6& dest6, std::uint16_t sequence, IcmpPacket::Match* match,
                          Address6* from6) const {
    const auto* bytes = receiveBuffer_.data();
    const std::size_t size = std::size_t(m.size);
    if (family_ == Family::V6)
        return match6(m, errorQueue, dest6, sequence, match, from6);
    if (kind_ == SocketKind::Raw)
        return IcmpPacket::matchRaw(bytes, size, dest, identifier_, sequence, match);
    if (!errorQueue) {
        if (!IcmpPacket::matchPingReply(bytes, size, m.peer.v4.sin_addr.s_addr, dest, sequence,
                                        match))
            return false;
        if (m.ttl >= 0)
            match->ttl = std::uint8_t(m.ttl);
        if (m.tos >= 0)
            match->tos = std::uint8_t(m.tos);
        return true;
    }
    // The error queue names the request's destination as the peer.
    if (!m.hasError || m.peer.v4.sin_addr.s_addr != dest ||
        !IcmpPacket::quotesSequence(bytes, size, sequence))
        return false;
    std::uint32_t status = 0;
    if (m.ee.ee_origin == SO_EE_ORIGIN_ICMP)
        status = IcmpPacket::statusForError(m.ee.ee_type, m.ee.ee_code);
    else if (m.ee.ee_origin == SO_EE_ORIGIN_LOCAL)
        status = statusForSendError(int(m.ee.ee_errno));
    if (status == 0)
        return false;
    *match = IcmpPacket::Match{};
    match->kind = IcmpPacket::Match::Kind::Error;
    match->status = status;
    match->from = m.offender.v4.sin_family == AF_INET ? m.offender.v4.sin_addr.s_addr : 0;
    return true;
}

bool IcmpService::matchMessage(const Message& m, bool errorQueue) {
    for (auto& [id, e] : echoes_) {
        if (e.finished)
            continue;
        IcmpPacket::Match match;
        Address6 from6{};
        if (!matches(m, errorQueue, e.dest, e.dest6, e.sequence, &match, &from6))
            continue;

        Outcome o;
        const std::int64_t elapsedNs = std::max<std::int64_t>(m.rxNs - e.sentNs, 0);
        if (elapsedNs > e.timeoutNs) {
            o.status = IpStatus::ReqTimedOut; // came, but after its deadline
            if (e.late && match.kind == IcmpPacket::Match::Kind::Reply && elapsedNs <= e.lateNs)
                lateReplies_.emplace_back(e.late, elapsedNs / 1000);
        } else if (match.dataSize > e.capacity) {
            o.status = IpStatus::BufTooSmall;
        } else {
            o.replies = 1;
            o.status = match.status;
            o.roundTripUs = elapsedNs / 1000;
            o.from6 = from6;
            o.record.Address = match.from;
            o.record.Status = match.status;
            o.record.RoundTripTime = std::uint32_t(elapsedNs / 1'000'000);
            o.record.DataSize = std::uint16_t(match.dataSize);
            o.record.Options.Ttl = match.ttl;
            o.record.Options.Tos = match.tos;
            o.record.Options.Flags = match.flags;
        }
        finish(e, o);
        return true;
    }
    return !errorQueue && matchLate(m);
}

// A reply to an echo that has timed out already: only its round trip is handed back.
bool IcmpService::matchLate(const Message& m) {
    for (auto it = late_.begin(); it != late_.end();) {
        Late& l = it->second;
        if (m.rxNs > l.untilNs) {
            it = late_.erase(it);
            continue;
        }
        IcmpPacket::Match match;
        Address6 from6{};
        if (matches(m, false, l.dest, l.dest6, l.sequence, &match, &from6) &&
            match.kind == IcmpPacket::Match::Kind::Reply) {
            lateReplies_.emplace_back(std::move(l.late),
                                      std::max<std::int64_t>(m.rxNs - l.sentNs, 0) / 1000);
            late_.erase(it);
            scheduleDelivery();
            return true;
        }
        ++it;
    }
    return false;
}

// An echo that timed out goes on listening for its reply until its late window closes.
void IcmpService::keepListening(const Echo& e) {
    if (!e.late || e.lateNs <= e.timeoutNs)
        return;
    if (late_.size() >= kMaxLate)
        late_.erase(late_.begin());
    late_[e.id] = Late{e.dest, e.dest6, e.sequence, e.sentNs, e.sentNs + e.lateNs, e.late};
}

// An ICMPv6 message against one echo: the kernel hands either socket kind the message without
// the IPv6 header, its hop limit and traffic class beside it.
bool IcmpService::match6(const Message& m, bool errorQueue, const Address6& dest6,
                         std::uint16_t sequence, IcmpPacket::Match* match, Address6* from) const {
    const auto* bytes = receiveBuffer_.data();
    const std::size_t size = std::size_t(m.size);
    Address6 peer;
    std::memcpy(peer.data(), &m.peer.v6.sin6_addr, peer.size());
    Icmp6Packet::Match found;
    *match = IcmpPacket::Match{};
    if (!errorQueue) {
        if (m.peer.v6.sin6_family != AF_INET6)
            return false;
        const bool ours =
            kind_ == SocketKind::Raw
                ? Icmp6Packet::matchRaw(bytes, size, peer, dest6, identifier_, sequence, &found)
                : Icmp6Packet::matchPingReply(bytes, size, peer, dest6, sequence, &found);
        if (!ours)
            return false;
        *from = peer;
    } else {
        // The error queue names the request's destination as the peer, the sender of the
        // error as the offender.
        if (!m.hasError || m.peer.v6.sin6_family != AF_INET6 || peer != dest6 ||
            !Icmp6Packet::quotesSequence(bytes, size, sequence))
            return false;
        if (m.ee.ee_origin == SO_EE_ORIGIN_ICMP6)
            found.status = Icmp6Packet::statusForError(m.ee.ee_type, m.ee.ee_code);
        else if (m.ee.ee_origin == SO_EE_ORIGIN_LOCAL)
            found.status = statusForSendError(int(m.ee.ee_errno));
        if (found.status == 0)
            return false;
        found.error = true;
        *from = Address6{};
        if (m.offender.v6.sin6_family == AF_INET6)
            std::memcpy(from->data(), &m.offender.v6.sin6_addr, from->size());
    }
    match->kind = found.error ? IcmpPacket::Match::Kind::Error : IcmpPacket::Match::Kind::Reply;
    match->status = found.status;
    match->dataSize = found.dataSize;
    if (m.ttl >= 0)
        match->ttl = std::uint8_t(m.ttl);
    if (m.tos >= 0)
        match->tos = std::uint8_t(m.tos);
    return true;
}

void IcmpService::finish(Echo& e, const Outcome& outcome) {
    if (!e.finished)
        --awaiting_;
    e.finished = true;
    e.outcome = outcome;
    if (awaiting_ == 0)
        stopDeadlines();
}

// One timer serves every deadline: it runs for the earliest and stops when no echo waits.
void IcmpService::armDeadline(std::int64_t deadlineNs, std::int64_t nowNs) {
    if (deadlineTimer_ && deadlineNs >= armedForNs_)
        return;
    if (deadlineTimer_)
        killTimer(deadlineTimer_);
    // Whole milliseconds, rounded up: the timer never fires before the deadline.
    const std::int64_t waitNs = std::max<std::int64_t>(deadlineNs - nowNs, 0);
    deadlineTimer_ =
        startTimer(std::chrono::milliseconds((waitNs + 999'999) / 1'000'000), Qt::PreciseTimer);
    armedForNs_ = deadlineNs;
}

void IcmpService::stopDeadlines() {
    if (deadlineTimer_)
        killTimer(deadlineTimer_);
    deadlineTimer_ = 0;
}

void IcmpService::timerEvent(QTimerEvent* event) {
    if (event->timerId() != deadlineTimer_)
        return;
    stopDeadlines();
    const std::int64_t now = monotonicNs();
    bool expired = false;
    for (const auto& [id, e] : echoes_)
        expired = expired || (!e.finished && e.deadlineNs <= now);
    // A reply that came in time may still wait unread behind a busy event loop.
    if (expired)
        readQueued(kMaxStaleDrain);
    for (auto& [id, e] : echoes_) {
        if (e.finished)
            continue;
        if (e.deadlineNs <= now) {
            Outcome o;
            o.status = IpStatus::ReqTimedOut;
            finish(e, o);
            keepListening(e);
        } else {
            armDeadline(e.deadlineNs, now);
        }
    }
    // A lost echo may be a reply the kernel had no room for: that is worth knowing.
    if (expired)
        checkDrops();
    deliverFinished();
}

void IcmpService::sizeReceiveBuffer() {
    // The kernel doubles what is asked, for its bookkeeping, and reports the doubled size.
    const int ask = kReceiveQueueBytes / 2;
    // Past net.core.rmem_max with CAP_NET_ADMIN (root); else up to it.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &ask, sizeof ask) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
    int got = 0;
    socklen_t len = sizeof got;
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0 || got >= kReceiveQueueBytes)
        return;
    bufferNote_ = QString::fromLatin1(IcmpTexts::SmallReceiveQueue)
                      .arg(got / 1024)
                      .arg(kReceiveQueueBytes / 1024)
                      .arg(ask);
}

void IcmpService::checkDrops() {
    std::uint32_t mem[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof mem;
    if (::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, mem, &len) == 0 &&
        len > socklen_t(SK_MEMINFO_DROPS * sizeof mem[0]) && mem[SK_MEMINFO_DROPS] > drops_)
        noteDrops(mem[SK_MEMINFO_DROPS]);
}

void IcmpService::noteDrops(std::uint64_t total) {
    drops_ = total;
    emit repliesDropped(total);
}

// Hands back finished echoes oldest first, then the late replies. A completion may start or
// cancel echoes.
void IcmpService::deliverFinished() {
    if (!lateReplies_.empty() && !deliveringLate_) {
        deliveringLate_ = true;
        const auto late = std::exchange(lateReplies_, {});
        for (const auto& [call, roundTripUs] : late)
            if (call)
                call(roundTripUs);
        deliveringLate_ = false;
    }
    for (;;) {
        auto it = std::find_if(echoes_.begin(), echoes_.end(),
                               [](const auto& entry) { return entry.second.finished; });
        if (it == echoes_.end())
            return;
        const Completion done = std::move(it->second.done);
        const Outcome outcome = it->second.outcome;
        echoes_.erase(it);
        if (done)
            done(outcome);
    }
}

void IcmpService::scheduleDelivery() {
    if (deliveryScheduled_)
        return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryScheduled_ = false;
            deliverFinished();
        },
        Qt::QueuedConnection);
}

bool IcmpService::sendRequest(const Echo& e, const void* data, std::uint16_t size,
                              std::int64_t* sentNs, int* err) {
    Message::Peer to{};
    socklen_t toSize = 0;
    if (family_ == Family::V6) {
        Icmp6Packet::echoRequest(identifier_, e.sequence, data, size, &packet_);
        to.v6.sin6_family = AF_INET6;
        std::memcpy(&to.v6.sin6_addr, e.dest6.data(), e.dest6.size());
        toSize = sizeof to.v6;
    } else {
        // A ping socket's kernel writes the identifier and the checksum itself.
        if (kind_ == SocketKind::Ping)
            IcmpPacket::echoHeader(IcmpPacket::kEchoRequest, identifier_, e.sequence, data, size,
                                   &packet_);
        else
            IcmpPacket::echoRequest(identifier_, e.sequence, data, size, &packet_);
        to.v4.sin_family = AF_INET;
        to.v4.sin_addr.s_addr = e.dest;
        toSize = sizeof to.v4;
    }
    const auto& packet = packet_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t n;
        do {
            *sentNs = realtimeNs();
            n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         toSize);
        } while (n < 0 && errno == EINTR);
        if (n >= 0)
            return true;
        *err = errno;
        // An ICMP error that came in after its echo stopped waiting leaves a pending socket
        // error, which fails the next send once; that failure belongs to no request of ours.
        // A real failure fails again.
        if (attempt == 0) {
            readQueued(kMaxStaleDrain);
            clearSocketError();
            continue;
        }
        return false;
    }
    return false;
}

std::uint64_t IcmpService::startEcho(std::uint32_t destAddr, const void* requestData,
                                     std::uint16_t requestSize, const IpOptionInformation& options,
                                     std::uint32_t replyDataCapacity, std::int32_t timeoutMs,
                                     Completion done, std::int32_t lateMs, LateReply late) {
    if (family_ != Family::V4)
        return endUnsent(IpStatus::BadDestination, std::move(done));
    return begin(destAddr, {}, requestData, requestSize, options, replyDataCapacity, timeoutMs,
                 std::move(done), lateMs, std::move(late));
}

std::uint64_t IcmpService::startEcho6(const Address6& destAddr, const void* requestData,
                                      std::uint16_t requestSize, const IpOptionInformation& options,
                                      std::uint32_t replyDataCapacity, std::int32_t timeoutMs,
                                      Completion done, std::int32_t lateMs, LateReply late) {
    if (family_ != Family::V6)
        return endUnsent(IpStatus::BadDestination, std::move(done));
    return begin(0, destAddr, requestData, requestSize, options, replyDataCapacity, timeoutMs,
                 std::move(done), lateMs, std::move(late));
}

// Late windows last seconds; the sequence numbers wrap after 65536 echoes, which takes far
// longer at any rate we send, so only the echoes in flight are checked.
bool IcmpService::sequenceTaken(std::uint16_t sequence, const Echo& other) const {
    for (const auto& [id, e] : echoes_)
        if (&e != &other && !e.finished && e.sequence == sequence)
            return true;
    return false;
}

std::uint16_t IcmpService::nextSequence() const {
    std::uint16_t sequence = sequence_;
    bool taken = true;
    while (taken) {
        ++sequence;
        taken = std::any_of(echoes_.begin(), echoes_.end(), [sequence](const auto& entry) {
            return !entry.second.finished && entry.second.sequence == sequence;
        });
    }
    return sequence;
}

std::uint64_t IcmpService::begin(std::uint32_t dest, const Address6& dest6, const void* requestData,
                                 std::uint16_t requestSize, const IpOptionInformation& options,
                                 std::uint32_t replyDataCapacity, std::int32_t timeoutMs,
                                 Completion done, std::int32_t lateMs, LateReply late) {
    const std::uint64_t id = ++nextEcho_;
    Echo& echo = echoes_[id];
    ++awaiting_;
    echo.id = id;
    echo.dest = dest;
    echo.dest6 = dest6;
    echo.capacity = replyDataCapacity;
    echo.timeoutNs = std::int64_t(std::max<std::int32_t>(timeoutMs, 0)) * 1'000'000;
    echo.done = std::move(done);
    echo.lateNs = std::int64_t(std::max<std::int32_t>(lateMs, 0)) * 1'000'000;
    echo.late = std::move(late);
    // Windows that closed go, oldest first (they close in about the order they opened).
    if (!late_.empty()) {
        const std::int64_t nowRt = realtimeNs();
        while (!late_.empty() && late_.begin()->second.untilNs < nowRt)
            late_.erase(late_.begin());
    }

    Outcome failed;
    if (options.Ttl == 0 || !prepareSocket(options)) {
        failed.status = IpStatus::BadOption; // no IP packet can leave with TTL 0
        finish(echo, failed);
        scheduleDelivery();
        return id;
    }
    // What earlier requests left behind was read when it came in: the notifier is always on.
    // A sequence number still awaited by another echo is skipped.
    do
        echo.sequence = ++sequence_;
    while (sequenceTaken(echo.sequence, echo));

    int err = 0;
    if (!sendRequest(echo, requestData, requestSize, &echo.sentNs, &err)) {
        failed.status = statusForSendError(err);
        finish(echo, failed);
    } else {
        const std::int64_t now = monotonicNs();
        echo.deadlineNs = now + echo.timeoutNs;
        armDeadline(echo.deadlineNs, now);
    }
    // Echoes finished by the read above, or this one, are handed back from the event loop.
    if (std::any_of(echoes_.begin(), echoes_.end(),
                    [](const auto& entry) { return entry.second.finished; }))
        scheduleDelivery();
    return id;
}

std::uint64_t IcmpService::endUnsent(std::uint32_t status, Completion done) {
    const std::uint64_t id = ++nextEcho_;
    Echo& e = echoes_[id];
    e.id = id;
    e.done = std::move(done);
    e.finished = true;
    e.outcome.status = status;
    scheduleDelivery();
    return id;
}

void IcmpService::cancel(std::uint64_t echo) {
    late_.erase(echo);
    const auto it = echoes_.find(echo);
    if (it == echoes_.end())
        return;
    if (!it->second.finished)
        --awaiting_;
    echoes_.erase(it);
    if (awaiting_ == 0)
        stopDeadlines();
}

void IcmpService::cancelAll() {
    stopDeadlines();
    echoes_.clear();
    awaiting_ = 0;
    late_.clear();
    lateReplies_.clear();
}
