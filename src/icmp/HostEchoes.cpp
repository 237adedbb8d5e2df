/*
 * Sends ICMP echoes to hosts given as IPv4 or IPv6 literals or as names, and hands each outcome to
 * the caller's callback. send() files the echo under an id and then starts it, lets it wait for
 * its name's lookup, or has it end with an error; ended() takes it out again and calls back.
 * Echoes to one name share a lookup, its address and, after failures, a growing pause before the
 * next try. Callbacks carry ids and look them up again, so an echo that has ended or been
 * cancelled in the meantime is simply passed over.
 */
#include "HostEchoes.h"

#include "IcmpService.h"
#include "IcmpTexts.h"
#include "IpStatus.h"
#include "Ipv4Address.h"
#include "platform/DottedQuad.h"
#include "platform/HostLookup.h"
#include "platform/PeerText.h"
#include "platform/WinsockErrors.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace {

// The same request the main host's echoes carry: 56 bytes, the identification text first.
constexpr std::size_t kDataSize = 56;
constexpr std::uint8_t kTtl = 64;
// Names kept at most; past this, names no echo waits for are forgotten.
constexpr int kMaxNames = 1024;
// How much of a refused host text an error line repeats.
constexpr qsizetype kMaxShownHost = 300;
// Failures counted at most: past this the back-off is long since at its longest.
constexpr int kMaxCountedFailures = 64;

// Built on first use and shared by all echoes. The text is padded with spaces to 56 bytes, and it
// must not be longer than that, as copy_n does not check the room.
const std::array<char, kDataSize>& requestData() {
    static const std::array<char, kDataSize> data = [] {
        std::array<char, kDataSize> d;
        d.fill(' ');
        std::copy_n(IcmpTexts::Identification.begin(), IcmpTexts::Identification.size(), d.begin());
        return d;
    }();
    return data;
}

// Lets only ASCII letters, digits, dots and hyphens through, so "my_host" or a name with accents
// is refused before any lookup.
bool usableName(const QString& host) {
    if (host.isEmpty() || host.size() > HostEchoes::kMaxNameLength)
        return false;
    return std::all_of(host.begin(), host.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '.' || u == '-';
    });
}

QString cannotResolve(const QString& host, const QString& reason) {
    return QLatin1String(IcmpTexts::CannotResolve).arg(host, reason);
}

} // namespace

// Where one echo goes, as a literal or a name's answer gave it.
struct HostEchoes::Echo {
    QString host;
    QString nameKey; // "" for a literal
    QString address; // "" until known
    IcmpService::Family family = IcmpService::Family::V4;
    std::uint32_t v4 = 0;
    IcmpService::Address6 v6{};
    int timeoutMs = 0;
    Done done;
    int lateMs = 0;
    Late late;
    IcmpService* service = nullptr; // nullptr while waiting for its name
    // Means something only together with service; cancelling needs both.
    std::uint64_t serviceEcho = 0;
};

// A name's lookup and the address it gave.
struct HostEchoes::Name {
    std::unique_ptr<HostLookup> lookup;
    bool resolving = false;
    QString address; // "" when none is known
    IcmpService::Family family = IcmpService::Family::V4;
    std::uint32_t v4 = 0;
    IcmpService::Address6 v6{};
    QElapsedTimer age;  // since the address was looked up
    bool stale = false; // an echo to the address failed
    // Ids and not pointers, since an echo may be gone by the time the lookup answers.
    std::vector<std::uint64_t> waiting;
    int failures = 0;       // lookups failed in a row
    QElapsedTimer failedAt; // since the last of them
    QString problem;        // its reason; "" once a lookup succeeds
    bool overtime = false;  // an echo gave up on the lookup in flight
};

// Only the IPv4 service has to open for this to succeed. The IPv6 one is opened by the first echo
// that needs it, so a machine without IPv6 can still send the others.
std::unique_ptr<HostEchoes> HostEchoes::open(QString* reason, QString* remedy) {
    auto v4 = IcmpService::open(reason, remedy);
    if (!v4)
        return nullptr;
    return std::unique_ptr<HostEchoes>(new HostEchoes(std::move(v4)));
}

HostEchoes::HostEchoes(std::unique_ptr<IcmpService> v4) : v4_(std::move(v4)) {
    watchDrops(*v4_);
}

void HostEchoes::watchDrops(IcmpService& service) {
    // The service reports a running total, and each service has its own last value here. Totals of
    // 3 and then 5 from one service count as 3 and 2 new drops, so drops_ can add up both
    // services.
    auto seen = std::make_shared<quint64>(0);
    connect(&service, &IcmpService::repliesDropped, this, [this, seen](quint64 total) {
        const quint64 dropped = total - std::exchange(*seen, total);
        drops_ += dropped;
        emit repliesDropped(dropped, drops_);
    });
}

QStringList HostEchoes::receiveQueueNotes() const {
    QStringList notes;
    for (const IcmpService* s : {v4_.get(), v6_.get()})
        if (s && !s->bufferNote().isEmpty() && !notes.contains(s->bufferNote()))
            notes.append(s->bufferNote());
    return notes;
}

HostEchoes::~HostEchoes() {
    // The services' completions capture this, so the echoes still under way are withdrawn first.
    cancelAll();
}

std::uint64_t HostEchoes::send(const QString& host, int timeoutMs, Done done, int lateMs,
                               Late late) {
    const std::uint64_t id = ++nextEcho_;
    auto echo = std::make_unique<Echo>();
    echo->host = host;
    echo->timeoutMs = timeoutMs;
    echo->done = std::move(done);
    echo->lateMs = lateMs;
    echo->late = std::move(late);
    Echo& e = *echo;
    // Filed before anything is started, because the later steps find the echo by its id. The
    // reference stays valid when the map grows, as the map holds only a pointer to the echo.
    echoes_.emplace(id, std::move(echo));

    const std::uint32_t v4 = Ipv4Address::parse(host);
    QHostAddress literal;
    if (v4 != Ipv4Address::None) {
        e.family = IcmpService::Family::V4;
        e.v4 = v4;
        e.address = DottedQuad::toText(v4);
        start(id, e);
    } else if (host.contains(u':') && literal.setAddress(host) &&
               literal.protocol() == QAbstractSocket::IPv6Protocol) {
        e.family = IcmpService::Family::V6;
        const Q_IPV6ADDR bytes = literal.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), e.v6.begin());
        // Made from the 16 bytes, just as the replying address is in start(), so that both texts
        // have the same form.
        e.address = QHostAddress(e.v6.data()).toString();
        start(id, e);
    } else if (!usableName(host)) {
        endLater(id, IpStatus::BadDestination,
                 QLatin1String(IcmpTexts::InvalidHostName) +
                     PeerText::oneLine(host, kMaxShownHost));
    } else {
        // Names differing only in case share one entry, and with it one lookup and one pause after
        // failures.
        const QString key = host.toLower();
        auto it = names_.find(key);
        if (it == names_.end()) {
            // Entries with a lookup in flight or echoes waiting are kept, so the map can exceed
            // the limit while many are busy. A forgotten name loses its address and its failure
            // count, and is looked up afresh next time.
            if (names_.size() >= kMaxNames)
                names_.removeIf([](const auto& entry) {
                    return !entry.value()->resolving && entry.value()->waiting.empty();
                });
            auto name = std::make_shared<Name>();
            // The callback holds the key and not the entry, and nameLookedUp finds the entry again
            // by it.
            name->lookup = std::make_unique<HostLookup>(
                [this, key](std::uint16_t error, const QList<QHostAddress>& found) {
                    nameLookedUp(key, error, found);
                },
                HostLookup::EveryAddress{});
            it = names_.insert(key, name);
        }
        Name& n = *it.value();
        e.nameKey = key;
        // A known address serves while it is young enough and no echo to it has failed; otherwise
        // the name is looked up again.
        if (!n.address.isEmpty() && !n.stale && n.age.elapsed() < nameLifetimeMs_) {
            e.family = n.family;
            e.v4 = n.v4;
            e.v6 = n.v6;
            e.address = n.address;
            start(id, e);
        } else if (!n.resolving && n.failures > 0 && n.failedAt.elapsed() < backOffMs(n.failures)) {
            // Still within the pause after a failed lookup: the echo ends with the reason of that
            // failure, and the resolver is not asked.
            endLater(id, IpStatus::BadDestination, cannotResolve(host, n.problem));
        } else {
            n.waiting.push_back(id);
            // The first echo to wait starts the lookup; later ones only join the list.
            if (!n.resolving) {
                n.resolving = true;
                n.overtime = false;
                n.lookup->start(host);
                emit nameLookupStarted(key);
            }
            // A resolver that does not answer must not hold the echo past its own time.
            QTimer::singleShot(std::max(timeoutMs, 0), this, [this, id] { nameWaitOver(id); });
        }
    }
    return id;
}

void HostEchoes::start(std::uint64_t id, Echo& e) {
    IpOptionInformation options;
    options.Ttl = kTtl;
    const auto family = e.family;
    // The family is captured by value, so that the completion does not depend on the Echo still
    // being there.
    auto completion = [this, id, family](const IcmpService::Outcome& o) {
        Result r;
        r.status = o.status;
        // Without a reply, as after a timeout, replyFrom stays empty, and ended() takes that as
        // not replied.
        if (o.replies) {
            r.replyFrom = family == IcmpService::Family::V4
                              ? DottedQuad::toText(o.record.Address)
                              : QHostAddress(o.from6.data()).toString();
            r.roundTripUs = o.roundTripUs;
            r.ttl = o.record.Options.Ttl;
        }
        ended(id, r);
    };
    if (family == IcmpService::Family::V4) {
        e.service = v4_.get();
        e.serviceEcho = v4_->startEcho(e.v4, requestData().data(), std::uint16_t(kDataSize),
                                       options, std::uint32_t(kDataSize), e.timeoutMs,
                                       std::move(completion), e.lateMs, e.late);
        return;
    }
    QString why;
    IcmpService* v6 = serviceV6(&why);
    if (!v6) {
        // Only this echo fails; the next IPv6 echo tries to open the service again.
        endLater(id, IpStatus::GeneralFailure, why);
        return;
    }
    e.service = v6;
    e.serviceEcho = v6->startEcho6(e.v6, requestData().data(), std::uint16_t(kDataSize), options,
                                   std::uint32_t(kDataSize), e.timeoutMs, std::move(completion),
                                   e.lateMs, e.late);
}

// Opens the service on first need and keeps it. A failure is not remembered, so every later call
// tries anew and fills in why again.
IcmpService* HostEchoes::serviceV6(QString* why) {
    if (v6_)
        return v6_.get();
    QString reason, remedy;
    v6_ = IcmpService::open(IcmpService::Family::V6, &reason, &remedy);
    if (v6_)
        watchDrops(*v6_);
    if (!v6_) {
        *why = QStringLiteral("%1 (%2).").arg(QLatin1String(IcmpTexts::NoIpv6Handle), reason);
        if (!remedy.isEmpty())
            *why += u' ' + remedy;
    }
    return v6_.get();
}

// Passes the failure through the IPv4 service as an echo that was never sent. It thereby gets a
// service and an id like a sent one, so cancel() works on it, and nameWaitOver sees it as taken
// care of. The IPv4 service does this for IPv6 and for names too, as it is the one that exists
// from the start.
void HostEchoes::endLater(std::uint64_t id, std::uint32_t status, const QString& error) {
    const auto it = echoes_.find(id);
    if (it == echoes_.end())
        return;
    Echo& e = *it->second;
    e.service = v4_.get();
    e.serviceEcho = v4_->endUnsent(status, [this, id, status, error](const auto&) {
        Result r;
        r.status = status;
        r.error = error;
        ended(id, r);
    });
}

// The pause doubles with each failure in a row up to the longest: the third failure waits four
// times the first pause. The loop stops on reaching the limit, so a high count cannot overflow it.
std::int64_t HostEchoes::backOffMs(int failures) const {
    std::int64_t wait = backOffFirstMs_;
    for (int i = 1; i < failures && wait < backOffLongestMs_; ++i)
        wait *= 2;
    return std::min<std::int64_t>(wait, backOffLongestMs_);
}

QString HostEchoes::nameProblem(const QString& host) const {
    const auto it = names_.constFind(host.toLower());
    // An unknown name has no problem to tell, and asking does not create an entry for it.
    return it == names_.cend() || it.value()->failures == 0 ? QString() : it.value()->problem;
}

void HostEchoes::nameLookedUp(const QString& key, std::uint16_t error,
                              const QList<QHostAddress>& found) {
    const auto it = names_.find(key);
    if (it == names_.end())
        return;
    // Keeps the entry alive to the end of this function, even if it is removed from names_
    // meanwhile.
    const std::shared_ptr<Name> name = it.value();
    Name& n = *name;
    n.resolving = false;
    n.stale = false;
    n.address.clear();
    if (error == 0) {
        const auto pick = [&](QAbstractSocket::NetworkLayerProtocol p) {
            return std::find_if(found.begin(), found.end(),
                                [p](const QHostAddress& a) { return a.protocol() == p; });
        };
        // IPv4 is preferred whatever the order of the answer; IPv6 is taken only when no IPv4
        // address came.
        auto a = pick(QAbstractSocket::IPv4Protocol);
        if (a == found.end())
            a = pick(QAbstractSocket::IPv6Protocol);
        if (a == found.end()) {
            // A lookup that succeeds without a usable address is treated as failed, so it also
            // starts the pause.
            error = std::uint16_t(Winsock::kNoData);
        } else if (a->protocol() == QAbstractSocket::IPv4Protocol) {
            n.family = IcmpService::Family::V4;
            n.v4 = qToBigEndian(a->toIPv4Address());
            n.address = DottedQuad::toText(n.v4);
        } else {
            n.family = IcmpService::Family::V6;
            const Q_IPV6ADDR bytes = a->toIPv6Address();
            std::copy(std::begin(bytes.c), std::end(bytes.c), n.v6.begin());
            n.address = QHostAddress(n.v6.data()).toString();
        }
        n.age.start();
    }
    // A failed refresh drops the old address too: it was found stale or old, so it may no longer
    // be this name's, and one rule (no address until a lookup succeeds) keeps the states few.
    if (n.address.isEmpty()) {
        n.failures = std::min(n.failures + 1, kMaxCountedFailures);
        n.failedAt.start();
        // Once an echo has given up on this lookup, the late failure keeps the reason that echo
        // was given, whatever the resolver's own code says.
        n.problem =
            n.overtime ? QString::fromLatin1(IcmpTexts::NoAnswerInTime) : Winsock::ErrorDesc(error);
    } else {
        n.failures = 0;
        n.problem.clear();
    }
    // The list is taken over before the loop, so echoes that begin to wait meanwhile go into a
    // fresh one. The clear() is needed because a moved-from vector need not be empty.
    const std::vector<std::uint64_t> waiting = std::move(n.waiting);
    n.waiting.clear();
    for (const std::uint64_t id : waiting) {
        const auto e = echoes_.find(id);
        if (e == echoes_.end())
            continue;
        Echo& echo = *e->second;
        if (n.address.isEmpty()) {
            endLater(id, IpStatus::BadDestination, cannotResolve(echo.host, n.problem));
            continue;
        }
        echo.family = n.family;
        echo.v4 = n.v4;
        echo.v6 = n.v6;
        echo.address = n.address;
        start(id, echo);
    }
}

void HostEchoes::nameWaitOver(std::uint64_t id) {
    const auto e = echoes_.find(id);
    // The timer is not stopped when the lookup answers in time, so it usually finds nothing left
    // to do; a set service means the echo was sent or is already ending.
    if (e == echoes_.end() || e->second->service)
        return; // ended, or sent
    Echo& echo = *e->second;
    if (const auto n = names_.find(echo.nameKey); n != names_.end()) {
        // Taken off the list so that the answer does not start it after all. The lookup itself
        // goes on, and its address serves later echoes.
        std::erase(n.value()->waiting, id);
        if (n.value()->resolving)
            n.value()->overtime = true;
    }
    endLater(id, IpStatus::BadDestination,
             cannotResolve(echo.host, QString::fromLatin1(IcmpTexts::NoAnswerInTime)));
}

// Fills in what every outcome shares and hands it over.
void HostEchoes::ended(std::uint64_t id, const Result& outcome) {
    const auto it = echoes_.find(id);
    if (it == echoes_.end())
        return;
    // Taken out of the map before the callback runs, so done may send or cancel echoes while
    // echoes_ is already in order.
    const std::unique_ptr<Echo> echo = std::move(it->second);
    echoes_.erase(it);
    Result r = outcome;
    r.address = echo->address;
    // An answer alone is not enough: a router reporting an expired TTL fills in replyFrom, but its
    // status is not Success.
    r.replied = r.status == IpStatus::Success && !r.replyFrom.isEmpty();
    if (!r.replied && r.error.isEmpty())
        r.error = IpStatus::text(r.status);
    // A failed echo to a name's address has the name looked up again before the next one.
    if (!r.replied && !echo->nameKey.isEmpty() && !echo->address.isEmpty()) {
        const auto n = names_.find(echo->nameKey);
        // Marks the address only if the name still has the one this echo went to; a lookup
        // finished meanwhile may have brought another, which this failure says nothing about.
        if (n != names_.end() && n.value()->address == echo->address)
            n.value()->stale = true;
    }
    if (echo->done)
        echo->done(r);
}

// The echo goes without its done being called, and an unknown or ended id does nothing. One that
// waits for its name only leaves the waiting list; the lookup runs on for the others.
void HostEchoes::cancel(std::uint64_t echo) {
    const auto it = echoes_.find(echo);
    if (it == echoes_.end())
        return;
    Echo& e = *it->second;
    if (e.service)
        e.service->cancel(e.serviceEcho);
    else if (const auto n = names_.find(e.nameKey); n != names_.end())
        std::erase(n.value()->waiting, echo);
    echoes_.erase(it);
}

// No callbacks are called here either. The names keep their addresses, and lookups in flight go on
// with nobody waiting for them.
void HostEchoes::cancelAll() {
    for (const auto& [id, e] : echoes_)
        if (e->service)
            e->service->cancel(e->serviceEcho);
    for (const auto& n : std::as_const(names_))
        n->waiting.clear();
    echoes_.clear();
}
