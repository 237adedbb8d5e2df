#pragma once

#include "IcmpEchoReply.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimerEvent;
namespace IcmpPacket {
struct Match;
}

// Our stand-in for the Windows ICMP service: one ICMP socket that sends echo requests and hands
// each one's outcome back later through the event loop. The socket is read under a notifier
// whenever something comes in; each echo has a deadline of its own. An unprivileged ping socket
// is used where net.ipv4.ping_group_range allows it, a raw socket otherwise. One service speaks
// one address family: ICMP over IPv4, or ICMPv6 with the same matching rules.
class IcmpService : public QObject {
    Q_OBJECT

public:
    enum class SocketKind { Ping, Raw };
    enum class Family { V4, V6 };
    using Address6 = std::array<std::uint8_t, 16>;

    // How one echo ended.
    struct Outcome {
        std::uint32_t replies = 0;    // 1 for a reply or an ICMP error about the request, else 0
        std::uint32_t status = 0;     // 0 for a reply, else the IP status of the failure
        IcmpEchoReply record;         // all zeros when nothing came
        std::int64_t roundTripUs = 0; // kernel receive time minus send time; 0 when nothing came
        Address6 from6{};             // IPv6: who answered (record.Address stays 0)
    };
    using Completion = std::function<void(const Outcome&)>;
    // A reply that came after its echo had timed out, within the echo's late window: only its
    // round trip, for timers that learn the path.
    using LateReply = std::function<void(std::int64_t roundTripUs)>;

    // The receive queue asked for, as the kernel counts it (each queued reply costs it about a
    // kilobyte): seconds of replies at thousands a second, so that a stall of the program loses
    // none in the kernel.
    static constexpr int kReceiveQueueBytes = 8 * 1024 * 1024;

    // Opens the socket; nullptr when neither kind opens or can be set up, with the system's
    // reasons in *reason and what the user can do about them in *remedy (may be empty).
    static std::unique_ptr<IcmpService> open(QString* reason, QString* remedy);
    static std::unique_ptr<IcmpService> open(Family family, QString* reason, QString* remedy);
    ~IcmpService() override;
    IcmpService(const IcmpService&) = delete;
    IcmpService& operator=(const IcmpService&) = delete;

    SocketKind kind() const { return kind_; }
    Family family() const { return family_; }

    // Sends one echo request to destAddr (network byte order) carrying requestSize bytes of
    // data. done runs exactly once, always later from the event loop: with the reply (or an
    // ICMP error about the request, counted as one reply from the node that sent it), or with
    // no reply once timeoutMs (negative counts as 0) has passed, or with a local failure. A
    // reply whose receive time lies past the deadline counts as none. Echoes that carry more
    // than replyDataCapacity bytes back end with "Buffer too small". Returns the echo's number.
    std::uint64_t startEcho(std::uint32_t destAddr, const void* requestData,
                            std::uint16_t requestSize, const IpOptionInformation& options,
                            std::uint32_t replyDataCapacity, std::int32_t timeoutMs,
                            Completion done, std::int32_t lateMs = 0, LateReply late = {});
    // The same to an IPv6 address on an IPv6 service: options.Ttl is the hop limit; the
    // don't-fragment flag keeps the kernel from fragmenting the request. The reply record's
    // Ttl is the reply's hop limit and Tos its traffic class.
    std::uint64_t startEcho6(const Address6& destAddr, const void* requestData,
                             std::uint16_t requestSize, const IpOptionInformation& options,
                             std::uint32_t replyDataCapacity, std::int32_t timeoutMs,
                             Completion done, std::int32_t lateMs = 0, LateReply late = {});

    // An echo that cannot be sent: done runs later from the event loop with no reply and status.
    std::uint64_t endUnsent(std::uint32_t status, Completion done);

    // Drops an echo (or all): its completion never runs, nor its late reply.
    void cancel(std::uint64_t echo);
    void cancelAll();
    std::size_t inFlight() const { return echoes_.size(); }
    // The sequence number the next echo sent will carry, so that its data can depend on it.
    std::uint16_t nextSequence() const;

    // Replies the kernel dropped because the receive queue was full, since the socket opened.
    std::uint64_t droppedReplies() const { return drops_; }
    // Empty when the receive queue got kReceiveQueueBytes; else what it got and how to give it
    // more.
    const QString& bufferNote() const { return bufferNote_; }

signals:
    // The kernel dropped replies (total since the socket opened): they count as lost echoes.
    void repliesDropped(quint64 total);

private:
    // One echo in flight (or finished and waiting to be handed back).
    struct Echo {
        std::uint64_t id = 0;
        std::uint32_t dest = 0;
        Address6 dest6{};
        std::uint16_t sequence = 0;
        std::uint32_t capacity = 0;
        std::int64_t sentNs = 0;
        std::int64_t timeoutNs = 0;
        std::int64_t deadlineNs = 0; // monotonic
        Completion done;
        bool finished = false;
        Outcome outcome;
        std::int64_t lateNs = 0; // listened for after the deadline, counted from the send
        LateReply late;
    };
    // An echo that timed out but whose late reply is still wanted.
    struct Late {
        std::uint32_t dest = 0;
        Address6 dest6{};
        std::uint16_t sequence = 0;
        std::int64_t sentNs = 0;
        std::int64_t untilNs = 0; // realtime, as the kernel's receive stamps
        LateReply late;
    };
    struct Message;
    struct Match;

    IcmpService(int fd, Family family, SocketKind kind, std::uint16_t identifier);
    static int openSocket(Family family, SocketKind kind, std::uint16_t identifier, QString* reason,
                          QString* remedy);

    std::uint64_t begin(std::uint32_t dest, const Address6& dest6, const void* requestData,
                        std::uint16_t requestSize, const IpOptionInformation& options,
                        std::uint32_t replyDataCapacity, std::int32_t timeoutMs, Completion done,
                        std::int32_t lateMs, LateReply late);
    void sizeReceiveBuffer();
    void noteDrops(std::uint64_t total);
    void checkDrops();

    bool prepareSocket(const IpOptionInformation& options);
    void receiveMessage(int flags, Message* m);
    void clearSocketError();
    bool sendRequest(const Echo& e, const void* data, std::uint16_t size, std::int64_t* sentNs,
                     int* err);
    // Reads what is queued (at most `limit` messages of each queue), finishing the echoes it
    // answers; the rest is dropped.
    void readQueued(int limit);
    enum class Read { Empty, Finished, Other };
    Read readOne();
    void readAwake();
    bool readErrorQueue();
    // True when the message ended an echo.
    bool matchMessage(const Message& m, bool errorQueue);
    // Whether the message answers the echo to dest/dest6 with this sequence number.
    bool matches(const Message& m, bool errorQueue, std::uint32_t dest, const Address6& dest6,
                 std::uint16_t sequence, IcmpPacket::Match* match, Address6* from6) const;
    bool matchLate(const Message& m);
    void keepListening(const Echo& e);
    bool sequenceTaken(std::uint16_t sequence, const Echo& other) const;
    bool match6(const Message& m, bool errorQueue, const Address6& dest6, std::uint16_t sequence,
                IcmpPacket::Match* match, Address6* from) const;
    void finish(Echo& e, const Outcome& outcome);
    void armDeadline(std::int64_t deadlineNs, std::int64_t nowNs);
    void stopDeadlines();
    void timerEvent(QTimerEvent* event) override;
    void deliverFinished();
    void scheduleDelivery();

    int fd_ = -1;
    Family family_;
    SocketKind kind_;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint64_t nextEcho_ = 0;
    std::size_t awaiting_ = 0; // echoes sent and not finished yet
    int appliedTtl_ = -1;
    int appliedPmtu_ = -1;
    bool deliveryScheduled_ = false;
    int deadlineTimer_ = 0;       // the one timer for every deadline, 0 when none runs
    std::int64_t armedForNs_ = 0; // the deadline it runs for
    std::vector<std::uint8_t> receiveBuffer_;
    std::vector<std::uint8_t> packet_; // the request being sent
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint64_t, Echo> echoes_;
    std::map<std::uint64_t, Late> late_;
    std::vector<std::pair<LateReply, std::int64_t>> lateReplies_; // to hand back
    bool deliveringLate_ = false;
    std::uint64_t drops_ = 0;
    QString bufferNote_;
};
