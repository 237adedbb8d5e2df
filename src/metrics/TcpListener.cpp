/*
 * Opens a listening socket, takes clients when the event loop reports it readable and hands each
 * descriptor on through accepted(). listen() builds the address, binds and arms the notifier;
 * acceptReady() then drains the queue in bursts. When accept4 fails for want of resources, pause()
 * silences the notifier, and the Resume timer or an outside call of resume() turns it back on. The
 * spare descriptor in Reserve is spent by shed() and reopened at once.
 */
#include "metrics/TcpListener.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections taken per wake-up, so a flood of them cannot hold the loop.
constexpr int kAcceptBurst = 16;
constexpr int kBacklog = 64;

int openReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TcpListener::TcpListener(int pauseMs, QObject* parent) : QObject(parent), PauseMs(pauseMs) {
    Resume.setSingleShot(true);
    connect(&Resume, &QTimer::timeout, this, &TcpListener::resume);
}

TcpListener::~TcpListener() {
    closeAll();
}

// The notifier goes first, so it never watches a closed descriptor. Resetting both members to -1
// lets listen() and the destructor call this in any state.
void TcpListener::closeAll() {
    delete Notifier;
    Notifier = nullptr;
    if (Fd >= 0)
        ::close(Fd);
    if (Reserve >= 0)
        ::close(Reserve);
    Fd = Reserve = -1;
}

bool TcpListener::listen(const QHostAddress& address, quint16 port, QString* error) {
    closeAll();
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const bool everywhere = v6 && address == QHostAddress(QHostAddress::AnyIPv6);
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    // Clears storage before filling it, since the fallback below calls it after the IPv6 fields
    // were written.
    auto makeV4 = [&](quint32 ip) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        storage = {};
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(ip);
        length = sizeof(sockaddr_in);
        family = AF_INET;
    };
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &ip, sizeof(ip));
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        makeV4(address.toIPv4Address());
    }

    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 && everywhere && errno == EAFNOSUPPORT) {
        // No IPv6 on this host: every address is every IPv4 address.
        makeV4(INADDR_ANY);
        fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    // The error code arrives as an argument, read before close() can overwrite errno.
    auto failed = [&](int err) {
        if (error)
            *error = systemReason(err);
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    if (fd < 0)
        return failed(errno);
    // Lets the port be bound again after a restart while old connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (family == AF_INET6) {
        // "::" means every address, IPv4 ones included; any other IPv6 address only itself.
        const int only = everywhere ? 0 : 1;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only)) != 0)
            return failed(errno);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        return failed(errno);
    if (::listen(fd, kBacklog) != 0)
        return failed(errno);
    // The members are set only once bind and listen have succeeded, so isListening() stays false
    // after a failure.
    Fd = fd;
    Reserve = openReserve();
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TcpListener::acceptReady);
    return true;
}

// Asks the kernel rather than remembering the argument, so listening on port 0 reports the port it
// picked; 0 means not listening or a failed query.
quint16 TcpListener::port() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (Fd < 0 || ::getsockname(Fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

void TcpListener::acceptReady() {
    // Clients beyond the burst wait for the next wake-up, which follows soon as the notifier is
    // level-triggered. Fd is tested each round because a slot on accepted() may call listen() and
    // replace or lose it.
    for (int n = 0; n < kAcceptBurst && Fd >= 0; ++n) {
        const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            emit accepted(fd);
            continue;
        }
        switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            continue; // that client's trouble, not the listener's
        case EMFILE:
        case ENFILE:
            shed();
            pause();
            return;
        default: // out of memory or buffers: wait for the system
            pause();
            return;
        }
    }
}

// With the reserve given up for a moment, the waiting client can be taken and closed: it
// learns at once, and the listening socket is no longer ready because of it.
void TcpListener::shed() {
    // Without a spare there is no way to take the client, so only the pause follows.
    if (Reserve < 0)
        return;
    ::close(Reserve);
    const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    Reserve = openReserve();
}

// A waiting client keeps the socket readable, so an enabled notifier would wake the loop again and
// again.
void TcpListener::pause() {
    if (Notifier)
        Notifier->setEnabled(false);
    Resume.start(PauseMs);
}

void TcpListener::resume() {
    Resume.stop();
    if (Notifier)
        Notifier->setEnabled(true); // level-triggered: clients that waited are taken now
}
