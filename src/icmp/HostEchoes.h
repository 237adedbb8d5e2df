#pragma once

#include "icmp/ProbeTransport.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IcmpService;

// Echoes to many hosts at once, each named by an IPv4 or IPv6 literal or a host name, for the
// targets watched beside the main host. Names are looked up without blocking and kept; a name
// is looked up again after an echo to it fails and once its address is 5 minutes old. A name
// with IPv4 addresses is echoed at the first of them, else at its first IPv6 address. A name
// whose lookup failed is not looked up again for a while (1 s, doubling at each further
// failure up to 5 minutes); echoes to it meanwhile end at once with the last lookup's reason.
class HostEchoes : public QObject, public ProbeTransport {
    Q_OBJECT

public:
    using Result = ProbeTransport::Result;
    using Done = ProbeTransport::Done;
    using Late = ProbeTransport::Late;

    // Names longer than this, or with characters outside [A-Za-z0-9.-], are refused unlooked-up.
    static constexpr int kMaxNameLength = 253;
    // How long a looked-up address is used before the name is looked up again.
    static constexpr int kNameLifetimeMs = 5 * 60 * 1000;
    // How long a name whose lookup failed waits before the next lookup, at first and at most.
    static constexpr int kNameBackOffFirstMs = 1000;
    static constexpr int kNameBackOffLongestMs = 5 * 60 * 1000;

    // nullptr when no IPv4 ICMP socket opens, with the reasons in *reason and what the user can do
    // in *remedy (may be empty).
    static std::unique_ptr<HostEchoes> open(QString* reason, QString* remedy);
    ~HostEchoes() override;
    HostEchoes(const HostEchoes&) = delete;
    HostEchoes& operator=(const HostEchoes&) = delete;

    // One echo to host; done runs exactly once, always later from the event loop: with the reply
    // if the kernel received it within timeoutMs, else once that has passed and every reply that
    // waited in the socket has been read. A reply within lateMs (when longer) still reaches late.
    // Returns the echo's number for cancel().
    std::uint64_t send(const QString& host, int timeoutMs, Done done, int lateMs = 0,
                       Late late = {}) override;
    // Drops an echo (or all): its done never runs.
    void cancel(std::uint64_t echo) override;
    void cancelAll();

    // How long a looked-up address is used (kNameLifetimeMs unless set; tests shorten it).
    void setNameLifetime(int ms) { nameLifetimeMs_ = ms; }
    // The back-off after failed lookups (the constants above unless set; tests shorten it).
    void setNameBackOff(int firstMs, int longestMs) {
        backOffFirstMs_ = firstMs;
        backOffLongestMs_ = longestMs;
    }
    // Why host's last lookup failed while none since has succeeded (its echoes end with it);
    // "" when the name resolves or is unknown here.
    QString nameProblem(const QString& host) const;

    // Echoes not yet ended (waiting for a name or a reply).
    std::size_t pending() const { return echoes_.size(); }

    // What the sockets' receive queues lack, one line each (empty when nothing).
    QStringList receiveQueueNotes() const;

signals:
    // The kernel dropped `dropped` replies for a full receive queue (`total` since the start).
    void repliesDropped(quint64 dropped, quint64 total);
    // A lookup of name (in lower case) has just started, inside send().
    void nameLookupStarted(const QString& name);

private:
    struct Echo;
    struct Name;

    explicit HostEchoes(std::unique_ptr<IcmpService> v4);
    // Sends e to its address, a literal or what its name resolved to.
    void start(std::uint64_t id, Echo& e);
    void endLater(std::uint64_t id, std::uint32_t status, const QString& error);
    void nameLookedUp(const QString& key, std::uint16_t error, const QList<QHostAddress>& found);
    void nameWaitOver(std::uint64_t id);
    // How long a name waits for its next lookup after `failures` failed ones in a row.
    std::int64_t backOffMs(int failures) const;
    IcmpService* serviceV6(QString* why);
    void watchDrops(IcmpService& service);
    void ended(std::uint64_t id, const Result& result);

    std::unique_ptr<IcmpService> v4_;
    std::unique_ptr<IcmpService> v6_; // opened at the first IPv6 echo
    std::uint64_t nextEcho_ = 0;
    quint64 drops_ = 0;
    int nameLifetimeMs_ = kNameLifetimeMs;
    int backOffFirstMs_ = kNameBackOffFirstMs;
    int backOffLongestMs_ = kNameBackOffLongestMs;
    std::map<std::uint64_t, std::unique_ptr<Echo>> echoes_;
    QHash<QString, std::shared_ptr<Name>> names_; // by the name in lower case
};
