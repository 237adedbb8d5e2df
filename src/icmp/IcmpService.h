#pragma once

#include "IcmpEchoReply.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// Our stand-in for the Windows ICMP service: one ICMP socket that sends one echo request at a
// time and waits, blocking, for the reply that belongs to it. An unprivileged ping socket is
// used where net.ipv4.ping_group_range allows it, a raw socket otherwise.
class IcmpService {
public:
    enum class SocketKind { Ping, Raw };

    // Opens the socket; nullptr when neither kind opens or can be set up, with the system's
    // reasons in *reason and what the user can do about them in *remedy (may be empty).
    static std::unique_ptr<IcmpService> open(QString* reason, QString* remedy);
    ~IcmpService();
    IcmpService(const IcmpService&) = delete;
    IcmpService& operator=(const IcmpService&) = delete;

    SocketKind kind() const { return kind_; }

    // Sends one echo request to destAddr (network byte order) carrying requestSize bytes of
    // data and waits at most timeoutMs (negative counts as 0) for its reply. Writes a reply
    // record followed by the echoed data into replyBuffer (replySize bytes) and returns the
    // number of replies (0 or 1); an ICMP error about the request counts as one reply from the
    // node that sent it. lastError() then holds 0 or the IP status of the failure.
    std::uint32_t sendEcho(std::uint32_t destAddr, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation& options,
                           void* replyBuffer, std::uint32_t replySize, std::int32_t timeoutMs);

    std::uint32_t lastError() const { return lastError_; }

private:
    using SteadyClock = std::chrono::steady_clock;
    IcmpService(int fd, SocketKind kind, std::uint16_t identifier);
    static int openSocket(SocketKind kind, std::uint16_t identifier, QString* reason,
                          QString* remedy);

    struct Outcome;
    struct Message;
    enum class Read { Empty, Other, Mine };
    bool prepareSocket(const IpOptionInformation& options);
    void receiveMessage(int flags, Message* m);
    void clearPendingErrors();
    void clearSocketError();
    bool waitForMatch(std::uint32_t destAddr, SteadyClock::time_point deadline, Outcome* got);
    static bool writeReply(const Outcome& got, SteadyClock::time_point start, void* replyBuffer,
                           std::uint32_t replySize);
    bool sendRequest(std::uint32_t destAddr, const void* data, std::uint16_t size, int* err);
    Read receiveOne(std::uint32_t destAddr, Outcome* out);
    bool receiveErrorQueue(std::uint32_t destAddr, Outcome* out);
    Read receiveRaw(std::uint32_t destAddr, Outcome* out);
    Read receivePing(std::uint32_t destAddr, Outcome* out);

    int fd_ = -1;
    SocketKind kind_;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint32_t lastError_ = 0;
    int appliedTtl_ = -1;
    int appliedPmtu_ = -1;
    std::vector<std::uint8_t> receiveBuffer_;
};
