#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QHostInfo;

// One host-name lookup at a time through Qt's resolver, whose outcome arrives from the event
// loop, never from inside start(). The outcome is a Winsock code (0, 11001 host not found,
// 11002 try again, 11004 no IPv4 address) and, on success, the first IPv4 address found.
//
// A lookup is never aborted inside Qt: Qt 6.4 leaks the callback of an aborted lookup (and of
// one whose receiver is gone), so a cancelled or replaced lookup runs to its end and its
// outcome is dropped.
//
// Made with EveryAddress, a lookup hands over every address found instead, IPv4 and IPv6 in the
// resolver's order (11004 when there is none). Qt keeps successful answers for 60 seconds, so a
// lookup repeated within that time may be answered from there.
class HostLookup {
public:
    using Done = std::function<void(std::uint16_t error, const QString& ipv4)>;
    using AllDone = std::function<void(std::uint16_t error, const QList<QHostAddress>& found)>;
    struct EveryAddress {};

    explicit HostLookup(Done done);
    HostLookup(AllDone done, EveryAddress);
    ~HostLookup(); // a pending lookup is forgotten
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Forgets a lookup still pending, then starts one for name.
    void start(const QString& name);
    // Forgets the pending lookup: its outcome will not be reported.
    void cancel();
    bool pending() const { return id_ != 0; }

    // Lookups still running in Qt's resolver threads, forgotten ones included. Qt waits for
    // them when the program ends, and a resolver that does not answer holds them for minutes.
    static int running();
    // Ends the process with code at once, without that wait, when lookups still run; returns
    // otherwise. For the very end of a program whose work is done and saved.
    static void exitWithoutWaiting(int code);

private:
    static void finished(const QHostInfo& info);

    Done done_;
    AllDone allDone_;
    int id_ = 0;
};
