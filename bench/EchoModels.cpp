// What an echo ended through a Qt event loop costs at the least, for echo_cost.sh to set beside
// the engine and iputils ping: models pared to what the loop itself needs (no deadline, no
// late window, no error queue, matched by sequence number only), so they are floors, not engines.
//   --model=loop    one thread: sendto, the loop's poll wakes a bare socket notifier, one recvmsg.
//   --model=thread  the owner sends; a reader thread blocks in recvmsg and hands each reply to
//                   the owner's loop by a queued call, which wakes it.
//   --model=batch   the echoes' schedule on a thread of their own, as ping runs it (sendto, then
//                   recvmsg blocking with a receive timeout), the owner's loop handed the count
//                   of replies once per kBatch echoes: what the echo costs when the owner no
//                   longer asks for each one, which TPing's SendPing/OnEchoReply does.
//   --one-cpu       both threads kept on the CPU the program starts on, so that a wake-up of the
//                   other thread is a switch on the same CPU, not a call to another.
// Each echo goes to 127.0.0.1 with 56 data bytes and is awaited before the next, as pingOnce
// awaits TPing's (batch: awaited by the thread). Prints "N received" like --echo-child of
// bench_icmp.
//   bench_echo_models --model=loop|thread|batch [--one-cpu] --echo-child=N
// A regression here is Qt's or the kernel's, not ours: the figures say what the event loop costs.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/icmp.h>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDataBytes = 56;
constexpr int kHeaderBytes = 8;
constexpr std::uint16_t kIdentifier = 0x4e56;
constexpr int kNoReply = -1;
constexpr int kReadFailed = -2;
constexpr int kBatch = 1000;

struct Socket {
    int fd = -1;
    bool raw = false;
};

// A ping socket where allowed, else a raw one that lets only echo replies in, as ping's does.
Socket openSocket(bool blocking) {
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd < 0) {
        s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        s.raw = true;
        icmp_filter filter{~(1u << ICMP_ECHOREPLY)};
        if (s.fd >= 0 && ::setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0)
            std::perror("ICMP_FILTER");
    }
    if (s.fd < 0) {
        std::perror("socket");
        std::exit(1);
    }
    const int on = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (blocking) {
        const timeval wait{1, 0};
        ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    return s;
}

std::uint16_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += std::uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

void sendEcho(const Socket& s, std::uint16_t sequence) {
    std::uint8_t packet[kHeaderBytes + kDataBytes];
    std::memset(packet, ' ', sizeof packet);
    packet[0] = ICMP_ECHO;
    packet[1] = 0;
    packet[2] = packet[3] = 0;
    packet[4] = kIdentifier >> 8;
    packet[5] = kIdentifier & 0xFF;
    packet[6] = std::uint8_t(sequence >> 8);
    packet[7] = std::uint8_t(sequence);
    if (s.raw) {
        const std::uint16_t sum = checksum(packet, sizeof packet);
        packet[2] = std::uint8_t(sum >> 8);
        packet[3] = std::uint8_t(sum);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::sendto(s.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        std::perror("sendto");
}

// One datagram: the echo reply's sequence number, kNoReply for anything else, kReadFailed when
// nothing came (or the read failed).
int readReply(const Socket& s, int flags) {
    std::uint8_t buffer[2048];
    alignas(cmsghdr) char control[256];
    sockaddr_in from{};
    iovec iov{buffer, sizeof buffer};
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(s.fd, &m, flags);
    if (n < 0)
        return kReadFailed;
    const std::size_t at = s.raw ? std::size_t(buffer[0] & 0x0F) * 4 : 0;
    if (std::size_t(n) < at + kHeaderBytes || buffer[at] != ICMP_ECHOREPLY)
        return kNoReply;
    return buffer[at + 6] << 8 | buffer[at + 7];
}

class ReplyNotifier final : public QSocketNotifier {
public:
    explicit ReplyNotifier(const Socket& s) : QSocketNotifier(s.fd, Read), socket_(s) {}
    int lastSequence = kNoReply;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        lastSequence = readReply(socket_, MSG_DONTWAIT);
        return true;
    }

private:
    Socket socket_;
};

int loopModel(int echoes) {
    const Socket s = openSocket(false);
    ReplyNotifier notifier(s);
    int received = 0;
    for (int i = 1; i <= echoes; ++i) {
        const std::uint16_t sequence = std::uint16_t(i);
        sendEcho(s, sequence);
        while (notifier.lastSequence != sequence)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++received;
    }
    ::close(s.fd);
    return received;
}

int threadModel(int echoes) {
    const Socket s = openSocket(true);
    QObject owner;
    int lastSequence = kNoReply;
    bool readerDone = false;
    // The reader knows how many replies to read; a second without one ends it.
    std::unique_ptr<QThread> reader(
        QThread::create([s, echoes, &owner, &lastSequence, &readerDone] {
            for (int read = 0; read < echoes;) {
                const int sequence = readReply(s, 0);
                if (sequence == kReadFailed && errno != EINTR)
                    break;
                if (sequence < 0)
                    continue;
                ++read;
                QMetaObject::invokeMethod(
                    &owner, [&lastSequence, sequence] { lastSequence = sequence; },
                    Qt::QueuedConnection);
            }
            QMetaObject::invokeMethod(
                &owner, [&readerDone] { readerDone = true; }, Qt::QueuedConnection);
        }));
    reader->start();
    int received = 0;
    for (int i = 1; i <= echoes && !readerDone; ++i) {
        const std::uint16_t sequence = std::uint16_t(i);
        sendEcho(s, sequence);
        while (lastSequence != sequence && !readerDone)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        received += lastSequence == sequence;
    }
    reader->wait();
    ::close(s.fd);
    return received;
}

int batchModel(int echoes) {
    const Socket s = openSocket(true);
    QObject owner;
    int received = 0;
    bool done = false;
    std::unique_ptr<QThread> sender(QThread::create([s, echoes, &owner, &received, &done] {
        int replies = 0;
        auto handBack = [&] {
            QMetaObject::invokeMethod(
                &owner, [&received, replies] { received += replies; }, Qt::QueuedConnection);
            replies = 0;
        };
        for (int i = 1; i <= echoes; ++i) {
            const std::uint16_t sequence = std::uint16_t(i);
            sendEcho(s, sequence);
            int got = kNoReply;
            while (got != sequence) {
                got = readReply(s, 0);
                if (got == kReadFailed && errno != EINTR)
                    break;
            }
            replies += got == sequence;
            if (i % kBatch == 0)
                handBack();
        }
        handBack();
        QMetaObject::invokeMethod(
            &owner, [&done] { done = true; }, Qt::QueuedConnection);
    }));
    sender->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sender->wait();
    ::close(s.fd);
    return received;
}

} // namespace

int main(int argc, char** argv) {
    int echoes = 1;
    bool thread = false;
    bool batch = false;
    bool oneCpu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--echo-child=", 13) == 0)
            echoes = std::max(1, std::atoi(argv[i] + 13));
        else if (std::strcmp(argv[i], "--model=thread") == 0)
            thread = true;
        else if (std::strcmp(argv[i], "--model=batch") == 0)
            batch = true;
        else if (std::strcmp(argv[i], "--one-cpu") == 0)
            oneCpu = true;
        else if (std::strcmp(argv[i], "--model=loop") != 0) {
            std::fprintf(stderr, "usage: %s --model=loop|thread|batch [--one-cpu] --echo-child=N\n",
                         argv[0]);
            return 2;
        }
    }
    if (oneCpu) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(sched_getcpu(), &cpus);
        if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    const int received = batch    ? batchModel(echoes)
                         : thread ? threadModel(echoes)
                                  : loopModel(echoes);
    std::printf("%d received\n", received);
    return received == echoes ? 0 : 1;
}
