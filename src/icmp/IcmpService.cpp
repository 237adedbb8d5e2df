#include "IcmpService.h"

#include "IcmpPacket.h"
#include "IcmpTexts.h"
#include "IpStatus.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Large enough for any IPv4 datagram, so nothing we read is ever cut.
constexpr std::size_t kReceiveBufferSize = 65536;
// Drained before a request: more than this many stale packets means a flood; stop there.
constexpr int kMaxStaleDrain = 4096;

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

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

struct IcmpService::Outcome {
    IcmpPacket::Match match;
    SteadyClock::time_point at;
};

// One datagram read into the receive buffer, with its peer address and control messages.
struct IcmpService::Message {
    sockaddr_in peer{};
    char control[512];
    iovec iov{};
    msghdr header{};
    ssize_t size = -1;
    int error = 0; // errno when size < 0
};

namespace {

QString optionFailure(const char* option, int err) {
    return QStringLiteral("%1: %2").arg(QLatin1String(option), errnoText(err));
}

// What the user can do about a socket of this kind that does not open with err; empty when
// nothing fits.
QString remedyFor(IcmpService::SocketKind kind, int err) {
    const bool ping = kind == IcmpService::SocketKind::Ping;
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
int IcmpService::openSocket(SocketKind kind, std::uint16_t identifier, QString* reason,
                            QString* remedy) {
    const int type = kind == SocketKind::Ping ? SOCK_DGRAM : SOCK_RAW;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        const int err = errno;
        *reason = errnoText(err);
        *remedy = remedyFor(kind, err);
        return -1;
    }
    const int on = 1;
    const int tos = 0;
    const char* failed = nullptr;
    if (::setsockopt(fd, SOL_IP, IP_TOS, &tos, sizeof tos) != 0)
        failed = "IP_TOS";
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
    const std::uint16_t identifier = randomWord();
    QString pingReason, pingRemedy, rawReason, rawRemedy;
    int fd = openSocket(SocketKind::Ping, identifier, &pingReason, &pingRemedy);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(new IcmpService(fd, SocketKind::Ping, identifier));
    fd = openSocket(SocketKind::Raw, identifier, &rawReason, &rawRemedy);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(new IcmpService(fd, SocketKind::Raw, identifier));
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

IcmpService::IcmpService(int fd, SocketKind kind, std::uint16_t identifier)
    : fd_(fd), kind_(kind), identifier_(identifier), sequence_(randomWord()),
      receiveBuffer_(kReceiveBufferSize) {}

IcmpService::~IcmpService() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The socket keeps its options, so only a change costs system calls.
bool IcmpService::prepareSocket(const IpOptionInformation& options) {
    const int ttl = options.Ttl;
    const int pmtu = (options.Flags & kIpFlagDontFragment) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (ttl != appliedTtl_) {
        if (::setsockopt(fd_, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0)
            return false;
        appliedTtl_ = ttl;
    }
    if (pmtu != appliedPmtu_) {
        if (::setsockopt(fd_, SOL_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0)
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
    m->size = ::recvmsg(fd_, &m->header, flags | MSG_DONTWAIT);
    m->error = m->size < 0 ? errno : 0;
}

// Throws away whatever earlier requests left behind: late replies, queued errors and the
// pending socket error that fails the next send once. Run before each request, so that our
// reply always finds room in the receive queue.
void IcmpService::clearPendingErrors() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    Message m;
    for (int i = 0; i < kMaxStaleDrain; ++i) {
        receiveMessage(0, &m);
        if (m.size < 0 && m.error != EINTR)
            break;
    }
    if (kind_ == SocketKind::Ping) {
        for (int i = 0; i < kMaxStaleDrain; ++i) {
            receiveMessage(MSG_ERRQUEUE, &m);
            if (m.size < 0 && m.error != EINTR)
                break;
        }
    }
    clearSocketError();
}

void IcmpService::clearSocketError() {
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
}

bool IcmpService::sendRequest(std::uint32_t destAddr, const void* data, std::uint16_t size,
                              int* err) {
    const auto packet = IcmpPacket::echoRequest(identifier_, sequence_, data, size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destAddr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t n;
        do {
            n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
        } while (n < 0 && errno == EINTR);
        if (n >= 0)
            return true;
        *err = errno;
        // An ICMP error that came in after its echo stopped waiting leaves a pending socket
        // error, which fails the next send once; that failure belongs to no request of ours.
        // A real failure fails again.
        if (attempt == 0) {
            clearPendingErrors();
            continue;
        }
        return false;
    }
    return false;
}

IcmpService::Read IcmpService::receiveRaw(std::uint32_t destAddr, Outcome* out) {
    const ssize_t n = ::recv(fd_, receiveBuffer_.data(), receiveBuffer_.size(), MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Empty : Read::Other;
    out->at = SteadyClock::now();
    return IcmpPacket::matchRaw(receiveBuffer_.data(), std::size_t(n), destAddr, identifier_,
                                sequence_, &out->match)
               ? Read::Mine
               : Read::Other;
}

IcmpService::Read IcmpService::receivePing(std::uint32_t destAddr, Outcome* out) {
    Message m;
    receiveMessage(0, &m);
    if (m.size < 0)
        return m.error == EAGAIN || m.error == EWOULDBLOCK ? Read::Empty : Read::Other;
    out->at = SteadyClock::now();
    if (!IcmpPacket::matchPingReply(receiveBuffer_.data(), std::size_t(m.size),
                                    m.peer.sin_addr.s_addr, destAddr, sequence_, &out->match))
        return Read::Other;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m.header); c; c = CMSG_NXTHDR(&m.header, c)) {
        if (c->cmsg_level != SOL_IP)
            continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            out->match.ttl = std::uint8_t(ttl);
        } else if (c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1)) {
            out->match.tos = *CMSG_DATA(c);
        }
    }
    return Read::Mine;
}

bool IcmpService::receiveErrorQueue(std::uint32_t destAddr, Outcome* out) {
    Message m;
    receiveMessage(MSG_ERRQUEUE, &m);
    if (m.size < 0)
        return false;
    out->at = SteadyClock::now();
    // The error queue names the request's destination as the peer.
    if (m.peer.sin_addr.s_addr != destAddr ||
        !IcmpPacket::quotesSequence(receiveBuffer_.data(), std::size_t(m.size), sequence_))
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m.header); c; c = CMSG_NXTHDR(&m.header, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err ee;
        if (c->cmsg_len < CMSG_LEN(sizeof ee))
            continue;
        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
        std::uint32_t status;
        if (ee.ee_origin == SO_EE_ORIGIN_ICMP)
            status = IcmpPacket::statusForError(ee.ee_type, ee.ee_code);
        else if (ee.ee_origin == SO_EE_ORIGIN_LOCAL)
            status = statusForSendError(int(ee.ee_errno));
        else
            continue;
        if (status == 0)
            continue;
        sockaddr_in offender{};
        if (c->cmsg_len >= CMSG_LEN(sizeof ee + sizeof offender)) {
            std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, sizeof offender);
        }
        out->match = IcmpPacket::Match{};
        out->match.kind = IcmpPacket::Match::Kind::Error;
        out->match.status = status;
        out->match.from = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
        return true;
    }
    return false;
}

IcmpService::Read IcmpService::receiveOne(std::uint32_t destAddr, Outcome* out) {
    return kind_ == SocketKind::Raw ? receiveRaw(destAddr, out) : receivePing(destAddr, out);
}

// Reads first and waits only when nothing is there: on a near target the reply is often in
// before the wait would start. Foreign packets are read and dropped; the deadline stays where
// it is.
bool IcmpService::waitForMatch(std::uint32_t destAddr, SteadyClock::time_point deadline,
                               Outcome* got) {
    bool canRead = true;
    for (;;) {
        if (canRead) {
            const Read r = receiveOne(destAddr, got);
            if (r == Read::Mine)
                return true;
            canRead = r == Read::Other;
        }
        const auto now = SteadyClock::now();
        if (now >= deadline)
            return false;
        if (canRead)
            continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::clamp<long long>(left, 0, 0x7FFFFFFF)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (p.revents & POLLERR) {
            if (kind_ == SocketKind::Ping && receiveErrorQueue(destAddr, got))
                return true;
            // A bare socket error (or a foreign queued one) must not keep poll awake.
            clearSocketError();
        }
        canRead = (p.revents & POLLIN) != 0;
    }
}

// The reply record followed by the echoed data; false when replyBuffer cannot hold them.
bool IcmpService::writeReply(const Outcome& got, SteadyClock::time_point start, void* replyBuffer,
                             std::uint32_t replySize) {
    const auto& m = got.match;
    if (sizeof(IcmpEchoReply) + m.dataSize > replySize)
        return false;
    IcmpEchoReply record{};
    record.Address = m.from;
    record.Status = m.status;
    record.RoundTripTime = std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(got.at - start).count());
    record.DataSize = std::uint16_t(m.dataSize);
    record.Options.Ttl = m.ttl;
    record.Options.Tos = m.tos;
    record.Options.Flags = m.flags;
    auto* out = static_cast<std::uint8_t*>(replyBuffer);
    std::memcpy(out, &record, sizeof record);
    if (m.dataSize)
        std::memcpy(out + sizeof record, m.data, m.dataSize);
    return true;
}

std::uint32_t IcmpService::sendEcho(std::uint32_t destAddr, const void* requestData,
                                    std::uint16_t requestSize, const IpOptionInformation& options,
                                    void* replyBuffer, std::uint32_t replySize,
                                    std::int32_t timeoutMs) {
    lastError_ = IpStatus::Success;
    if (replySize < sizeof(IcmpEchoReply)) {
        lastError_ = IpStatus::BufTooSmall;
        return 0;
    }
    std::memset(replyBuffer, 0, sizeof(IcmpEchoReply));
    if (options.Ttl == 0 || !prepareSocket(options)) {
        lastError_ = IpStatus::BadOption; // no IP packet can leave with TTL 0
        return 0;
    }
    clearPendingErrors();
    ++sequence_;

    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max<std::int32_t>(timeoutMs, 0));
    int err = 0;
    if (!sendRequest(destAddr, requestData, requestSize, &err)) {
        lastError_ = statusForSendError(err);
        return 0;
    }
    Outcome got;
    if (!waitForMatch(destAddr, deadline, &got)) {
        lastError_ = IpStatus::ReqTimedOut;
        return 0;
    }
    if (!writeReply(got, start, replyBuffer, replySize)) {
        lastError_ = IpStatus::BufTooSmall;
        return 0;
    }
    lastError_ = got.match.status;
    return 1;
}
