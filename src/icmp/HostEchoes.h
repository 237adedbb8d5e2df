#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class IcmpService;

// Echoes to many hosts at once, each named by an IPv4 or IPv6 literal or a host name, for the
// targets watched beside the main host. Names are looked up without blocking and kept; a name
// is looked up again after an echo to it fails and once its address is 5 minutes old.
class HostEchoes : public QObject {
    Q_OBJECT

public:
    struct Result {
        bool replied = false;         // a reply from the host itself
        std::uint32_t status = 0;     // 0 for that, else an IP status code (11010 timed out, ...)
        QString address;              // where the echo went; "" when the name did not resolve
        QString replyFrom;            // who answered (the host, or a router's error); "" if none
        std::int64_t roundTripUs = 0; // 0 when nothing came
        int ttl = -1;                 // TTL or hop limit of what came; -1 when nothing came
        QString error;                // one line saying why it failed; "" when replied
    };
    using Done = std::function<void(const Result&)>;

    // nullptr when no ICMP socket opens, with the reasons in *reason and what the user can do
    // in *remedy (may be empty).
    static std::unique_ptr<HostEchoes> open(QString* reason, QString* remedy);
    ~HostEchoes() override;
    HostEchoes(const HostEchoes&) = delete;
    HostEchoes& operator=(const HostEchoes&) = delete;

    // One echo to host; done runs exactly once, always later from the event loop. Returns the
    // echo's number for cancel().
    std::uint64_t send(const QString& host, int timeoutMs, Done done);
    // Drops an echo (or all): its done never runs.
    void cancel(std::uint64_t echo);
    void cancelAll();

private:
    struct Echo;

    explicit HostEchoes(std::unique_ptr<IcmpService> v4);
    void ended(std::uint64_t id, const Result& result);

    std::unique_ptr<IcmpService> v4_;
    std::uint64_t nextEcho_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Echo>> echoes_;
};
