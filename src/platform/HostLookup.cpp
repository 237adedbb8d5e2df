/*
 * Resolves host names through Qt and matches each outcome to the object still waiting for it.
 * start() registers the object under Qt's lookup id, and finished() takes it out again by that id;
 * cancel() only removes the entry, so the outcome finds nobody. The table and the counter are
 * shared by all lookups and have no lock, so their use belongs on one thread.
 */
#include "platform/HostLookup.h"

#include "platform/ErrorReport.h"
#include "platform/WinsockErrors.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <cstdio>
#include <cstdlib>

namespace {

// Lookups whose outcome someone still waits for, by Qt's lookup id.
QHash<int, HostLookup*>& waiting() {
    static QHash<int, HostLookup*> lookups;
    return lookups;
}

int runningCount = 0;

// Receives every outcome; it outlives every HostLookup, so Qt never meets a receiver that is
// gone.
QObject& receiver() {
    static QObject object;
    return object;
}

} // namespace

HostLookup::HostLookup(Done done) : done_(std::move(done)) {}

HostLookup::HostLookup(AllDone done, EveryAddress) : allDone_(std::move(done)) {}

HostLookup::~HostLookup() {
    cancel();
}

void HostLookup::start(const QString& name) {
    cancel();
    // Counted until finished() runs, even if cancelled; finished() therefore lowers the count
    // before it looks for a waiting object.
    ++runningCount;
    id_ = QHostInfo::lookupHost(name, &receiver(),
                                [](const QHostInfo& info) { HostLookup::finished(info); });
    waiting().insert(id_, this);
}

void HostLookup::cancel() {
    if (id_ != 0)
        waiting().remove(id_);
    id_ = 0;
}

int HostLookup::running() {
    return runningCount;
}

void HostLookup::exitWithoutWaiting(int code) {
    if (runningCount == 0)
        return;
    // _Exit() runs no destructors and need not flush streams, so buffered output is written here.
    std::fflush(nullptr);
    std::_Exit(code);
}

void HostLookup::finished(const QHostInfo& info) {
    --runningCount;
    HostLookup* lookup = waiting().take(info.lookupId());
    if (!lookup)
        return; // cancelled or replaced
    // Cleared before the callback runs, so that it sees no pending lookup and can call start()
    // again.
    lookup->id_ = 0;
    std::uint16_t error = std::uint16_t(Winsock::FromLookupError(info.error()));
    if (lookup->allDone_) {
        QList<QHostAddress> found;
        if (error == 0) {
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol ||
                    a.protocol() == QAbstractSocket::IPv6Protocol)
                    found.append(a);
            if (found.isEmpty())
                error = Winsock::kNoData;
        }
        ErrorReport::run([&] { lookup->allDone_(error, found); });
        return;
    }
    QString ipv4;
    if (error == 0) {
        // Assumes no address until an IPv4 one turns up: an answer holding only ::1 gives kNoData
        // and an empty string.
        error = Winsock::kNoData;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                ipv4 = a.toString();
                error = 0;
                break;
            }
        }
    }
    // Called from Qt's resolver delivery: nothing may unwind through it.
    ErrorReport::run([&] { lookup->done_(error, ipv4); });
}
