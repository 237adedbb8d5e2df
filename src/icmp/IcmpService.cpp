#include "IcmpService.h"

#include "IcmpPacket.h"
#include "IpStatus.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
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

using SteadyClock = std::chrono::steady_clock;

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

std::uint16_t nextIdentifier() {
    // Different for every engine of this process, and unlike other processes' as far as can be.
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = counter.fetch_add(1);
    return std::uint16_t((std::uint32_t(::getpid()) * 2654435761u + n * 40503u) >> 16);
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

std::unique_ptr<IcmpService> IcmpService::open(QString* reason) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(new IcmpService(fd, SocketKind::Ping));
    const int pingErr = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::unique_ptr<IcmpService>(new IcmpService(fd, SocketKind::Raw));
    const int rawErr = errno;
    if (reason)
        *reason = QStringLiteral("ping socket: %1; raw socket: %2")
                      .arg(errnoText(pingErr), errnoText(rawErr));
    return nullptr;
}

IcmpService::IcmpService(int fd, SocketKind kind)
    : fd_(fd), kind_(kind), identifier_(nextIdentifier()), receiveBuffer_(kReceiveBufferSize) {
    const int on = 1;
    const int tos = 0;
    ::setsockopt(fd_, SOL_IP, IP_TOS, &tos, sizeof tos);
    if (kind_ == SocketKind::Ping) {
        // Router errors about our requests arrive on the error queue, with the sender.
        ::setsockopt(fd_, SOL_IP, IP_RECVERR, &on, sizeof on);
        ::setsockopt(fd_, SOL_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(fd_, SOL_IP, IP_RECVTOS, &on, sizeof on);
    } else {
        attachRawFilter(fd_, identifier_);
    }
}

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

// Throws away whatever earlier requests left behind: late replies, queued errors and the
// pending socket error that fails the next send once. Run before each request, so that our
// reply always finds room in the receive queue.
void IcmpService::clearPendingErrors() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    for (int i = 0; i < kMaxStaleDrain; ++i) {
        if (::recv(fd_, receiveBuffer_.data(), receiveBuffer_.size(), MSG_DONTWAIT) < 0 &&
            errno != EINTR)
            break;
    }
    if (kind_ == SocketKind::Ping) {
        for (int i = 0; i < kMaxStaleDrain; ++i) {
            char control[512];
            msghdr msg{};
            iovec iov{receiveBuffer_.data(), receiveBuffer_.size()};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0 && errno != EINTR)
                break;
        }
    }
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

IcmpService::Read IcmpService::receivePing(Outcome* out) {
    char control[256];
    sockaddr_in from{};
    iovec iov{receiveBuffer_.data(), receiveBuffer_.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Empty : Read::Other;
    out->at = SteadyClock::now();
    if (!IcmpPacket::matchPingReply(receiveBuffer_.data(), std::size_t(n), sequence_, &out->match))
        return Read::Other;
    out->match.from = from.sin_addr.s_addr;
    out->match.ttl = out->match.tos = out->match.flags = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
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
    char control[512];
    iovec iov{receiveBuffer_.data(), receiveBuffer_.size()};
    sockaddr_in to{};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0)
        return false;
    out->at = SteadyClock::now();
    if (to.sin_addr.s_addr != destAddr ||
        !IcmpPacket::quotesSequence(receiveBuffer_.data(), std::size_t(n), sequence_))
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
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
    return kind_ == SocketKind::Raw ? receiveRaw(destAddr, out) : receivePing(out);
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
    if (options.Ttl == 0) {
        lastError_ = IpStatus::BadOption; // no IP packet can leave with TTL 0
        return 0;
    }
    if (!prepareSocket(options)) {
        lastError_ = IpStatus::BadOption;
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

    // Read first and wait only when nothing is there: on a near target the reply is often
    // in before the wait would start. Foreign packets are read and dropped; the deadline
    // stays where it is.
    Outcome got;
    bool matched = false;
    bool canRead = true;
    while (!matched) {
        if (canRead) {
            const Read r = receiveOne(destAddr, &got);
            if (r == Read::Mine) {
                matched = true;
                break;
            }
            canRead = r == Read::Other;
        }
        const auto now = SteadyClock::now();
        if (now >= deadline)
            break;
        if (canRead)
            continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::clamp<long long>(left, 0, 0x7FFFFFFF)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (p.revents & POLLERR) {
            if (kind_ == SocketKind::Ping)
                matched = receiveErrorQueue(destAddr, &got);
            if (!matched) {
                // A bare socket error (or a foreign queued one) must not keep poll awake.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
            }
        }
        canRead = (p.revents & POLLIN) != 0;
    }
    if (!matched) {
        lastError_ = IpStatus::ReqTimedOut;
        return 0;
    }

    const auto& m = got.match;
    if (sizeof(IcmpEchoReply) + m.dataSize > replySize) {
        lastError_ = IpStatus::BufTooSmall;
        return 0;
    }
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
    lastError_ = m.status;
    return 1;
}
