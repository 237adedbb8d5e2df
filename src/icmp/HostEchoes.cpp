#include "HostEchoes.h"

#include "IcmpService.h"
#include "IcmpTexts.h"
#include "IpStatus.h"
#include "Ipv4Address.h"
#include "platform/DottedQuad.h"

#include <algorithm>
#include <array>

namespace {

// The same request the main host's echoes carry: 56 bytes, the identification text first.
constexpr std::size_t kDataSize = 56;
constexpr std::uint8_t kTtl = 64;

const std::array<char, kDataSize>& requestData() {
    static const std::array<char, kDataSize> data = [] {
        std::array<char, kDataSize> d;
        d.fill(' ');
        std::copy_n(IcmpTexts::Identification.begin(), IcmpTexts::Identification.size(), d.begin());
        return d;
    }();
    return data;
}

} // namespace

struct HostEchoes::Echo {
    QString address;
    Done done;
    std::uint64_t serviceEcho = 0;
};

std::unique_ptr<HostEchoes> HostEchoes::open(QString* reason, QString* remedy) {
    auto v4 = IcmpService::open(reason, remedy);
    if (!v4)
        return nullptr;
    return std::unique_ptr<HostEchoes>(new HostEchoes(std::move(v4)));
}

HostEchoes::HostEchoes(std::unique_ptr<IcmpService> v4) : v4_(std::move(v4)) {}

HostEchoes::~HostEchoes() {
    cancelAll();
}

std::uint64_t HostEchoes::send(const QString& host, int timeoutMs, Done done) {
    const std::uint64_t id = ++nextEcho_;
    auto echo = std::make_unique<Echo>();
    echo->done = std::move(done);
    Echo& e = *echo;
    echoes_.emplace(id, std::move(echo));

    const std::uint32_t v4 = Ipv4Address::parse(host);
    if (v4 == Ipv4Address::None) {
        e.serviceEcho = v4_->endUnsent(IpStatus::BadDestination, [this, id](const auto&) {
            Result r;
            r.status = IpStatus::BadDestination;
            r.error = QLatin1String(IcmpTexts::InvalidHostAddress);
            ended(id, r);
        });
        return id;
    }
    e.address = DottedQuad::toText(v4);
    IpOptionInformation options;
    options.Ttl = kTtl;
    e.serviceEcho = v4_->startEcho(v4, requestData().data(), std::uint16_t(kDataSize), options,
                                   std::uint32_t(kDataSize), timeoutMs,
                                   [this, id](const IcmpService::Outcome& o) {
                                       Result r;
                                       r.status = o.status;
                                       if (o.replies) {
                                           r.replyFrom = DottedQuad::toText(o.record.Address);
                                           r.roundTripUs = o.roundTripUs;
                                           r.ttl = o.record.Options.Ttl;
                                       }
                                       ended(id, r);
                                   });
    return id;
}

// Fills in what every outcome shares and hands it over.
void HostEchoes::ended(std::uint64_t id, const Result& outcome) {
    const auto it = echoes_.find(id);
    if (it == echoes_.end())
        return;
    const std::unique_ptr<Echo> echo = std::move(it->second);
    echoes_.erase(it);
    Result r = outcome;
    r.address = echo->address;
    r.replied = r.status == IpStatus::Success && !r.replyFrom.isEmpty();
    if (!r.replied && r.error.isEmpty())
        r.error = IpStatus::text(r.status);
    if (echo->done)
        echo->done(r);
}

void HostEchoes::cancel(std::uint64_t echo) {
    const auto it = echoes_.find(echo);
    if (it == echoes_.end())
        return;
    v4_->cancel(it->second->serviceEcho);
    echoes_.erase(it);
}

void HostEchoes::cancelAll() {
    for (const auto& [id, e] : echoes_)
        v4_->cancel(e->serviceEcho);
    echoes_.clear();
}
