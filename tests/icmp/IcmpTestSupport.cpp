/*
 * Gives the echo engine's tests private namespaces, a blocking ping, an event log and raw sockets
 * that watch or add ICMP traffic. prepare goes first, because both socket classes open their
 * sockets in whatever namespace the process is in at that moment. EventLog and pingAndWait share
 * the engine's handler slots: attach replaces the handlers, while pingAndWait wraps the
 * OnEchoReply it finds and puts it back.
 */
#include "IcmpTestSupport.h"

#include "icmp/IcmpPacket.h"
#include "icmp/TICMP.h"

#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace icmptest {

bool prepare(Kind kind, QString* error) {
    // The setting is changed only once the move has succeeded, so it lands in the private
    // namespaces.
    return nvtest::enterPrivateNamespaces(error) &&
           nvtest::setPingSocketsAllowed(kind == Kind::Ping, error);
}

int pingAndWait(TICMP& icmp, int maxMs) {
    const TICMP::TReplyEvent before = icmp.OnEchoReply;
    int result = -1;
    QEventLoop loop;
    icmp.OnEchoReply = [&](TICMP* sender, int status) {
        result = status;
        loop.quit();
        if (before)
            before(sender, status);
    };
    // Restores on both returns, before loop and result go away, since the temporary handler refers
    // to them.
    struct Restore {
        TICMP& icmp;
        const TICMP::TReplyEvent& before;
        ~Restore() { icmp.OnEchoReply = before; }
    } restore{icmp, before};
    if (icmp.SendPing() == 0)
        return 0;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(maxMs);
    // A reply raised inside SendPing has already called quit, which does nothing before exec, so
    // entering the loop then would last until guard fires.
    if (result < 0)
        loop.exec();
    return result;
}

std::uint32_t addr(const char* dotted) {
    in_addr a{};
    ::inet_aton(dotted, &a);
    return a.s_addr;
}

void EventLog::attach(TICMP& engine) {
    engine.OnDisplay = [this](TICMP*, const QString& msg) {
        events << QStringLiteral("display:") + msg;
    };
    engine.OnEchoRequest = [this](TICMP*) { events << QStringLiteral("request"); };
    engine.OnEchoReply = [this](TICMP*, int status) {
        events << QStringLiteral("reply:%1").arg(status);
    };
}

RequestCapture::RequestCapture() {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0)
        return;
    icmp_filter filter{};
    // A set bit drops that ICMP type; with bit 8 clear, echo requests alone pass.
    filter.data = ~(1u << ICMP_ECHO);
    ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

RequestCapture::~RequestCapture() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<std::uint8_t> RequestCapture::next(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    std::vector<std::uint8_t> buf(65536);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
}

ForeignEchoes::ForeignEchoes() {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0)
        return;
    icmp_filter nothing{};
    nothing.data = ~0u; // this socket itself keeps none of the replies
    ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &nothing, sizeof nothing);
}

ForeignEchoes::~ForeignEchoes() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ForeignEchoes::burst(const char* dest, int count) {
    const char data[56] = "someone else's echo";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr(dest);
    for (int i = 0; i < count; ++i) {
        ++sequence_;
        // Identifiers run from 0x4E00 to 0x4E3F and start over at i = 64; the sequence goes on
        // across bursts.
        const auto packet =
            IcmpPacket::echoRequest(std::uint16_t(0x4E00 + i % 64), sequence_, data, sizeof data);
        ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

bool setNetRawEffective(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_RAW is 13, so this is word 0, bit 13. The permitted set is written back as read,
    // which lets a later call raise the bit again.
    if (on)
        data[CAP_NET_RAW / 32].effective |= 1u << (CAP_NET_RAW % 32);
    else
        data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace icmptest
