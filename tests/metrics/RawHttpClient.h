#pragma once

#include "support/TestFiles.h"

#include <QByteArray>
#include <QHostAddress>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A client of the metrics endpoint on a bare non-blocking socket, so that the test can do
// what a hostile one does (send without reading, trickle, hold the line) while the server
// runs on the same event loop. Every wait runs that loop.
class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port, const QHostAddress& to = QHostAddress::LocalHost) {
        sockaddr_storage a{};
        socklen_t length = 0;
        if (to.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR ip = to.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &ip, sizeof(ip));
            length = sizeof(sockaddr_in6);
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&a);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(to.toIPv4Address());
            length = sizeof(sockaddr_in);
        }
        Fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Fd >= 0)
            ::connect(Fd, reinterpret_cast<sockaddr*>(&a), length); // completes in the kernel
    }
    ~RawHttpClient() { close(); }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    void close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }

    // Sends what the socket takes now; false once the server has closed for good.
    qint64 trySend(const char* data, qint64 size) {
        const ssize_t n = ::send(Fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
            SendFailed = true;
        return n < 0 ? 0 : n;
    }

    // Takes what has arrived; Eof once the server has closed (or reset) the connection.
    void pull(qint64 limit = -1) {
        char buf[65536];
        while (!Eof && (limit < 0 || In.size() < limit)) {
            const ssize_t n = ::recv(Fd, buf, sizeof(buf), 0);
            if (n > 0) {
                In.append(buf, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                Eof = true;
                Reset = n < 0 && errno == ECONNRESET;
            } else {
                break;
            }
        }
    }

    // Sends all of bytes (or as much as the server lets in before it answers and closes), then
    // reads until the server closes.
    bool exchange(const QByteArray& bytes, int ms = 20000) {
        qint64 sent = 0;
        return testfs::waitFor(
            [&] {
                while (sent < bytes.size() && !SendFailed) {
                    const qint64 n = trySend(bytes.constData() + sent, bytes.size() - sent);
                    if (n == 0)
                        break;
                    sent += n;
                }
                pull();
                return Eof;
            },
            ms);
    }

    bool sendAll(const QByteArray& bytes, int ms = 20000) {
        qint64 sent = 0;
        return testfs::waitFor(
                   [&] {
                       sent += trySend(bytes.constData() + sent, bytes.size() - sent);
                       return sent >= bytes.size() || SendFailed;
                   },
                   ms) &&
               !SendFailed;
    }

    bool waitClosed(int ms = 20000) {
        return testfs::waitFor(
            [&] {
                pull();
                return Eof;
            },
            ms);
    }

    bool waitForBytes(qint64 n, int ms = 20000) {
        return testfs::waitFor(
                   [&] {
                       pull(n);
                       return In.size() >= n || Eof;
                   },
                   ms) &&
               In.size() >= n;
    }

    // The status code of the first answer received, 0 for none.
    int status() const {
        if (!In.startsWith("HTTP/1.1 ") || In.size() < 12)
            return 0;
        return In.mid(9, 3).toInt();
    }

    int Fd = -1;
    QByteArray In;
    bool Eof = false;
    bool Reset = false;
    bool SendFailed = false;
};
