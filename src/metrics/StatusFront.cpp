#include "metrics/StatusFront.h"

#include "metrics/HttpTexts.h"
#include "metrics/StatusService.h"
#include "metrics/StatusTexts.h"

namespace H = HttpTexts;
namespace T = StatusTexts;

namespace {

// Distinct queries cached at once; any other query is answered for its client alone.
constexpr int kMaxShared = 16;
// A render not back after this many answer timeouts is taken for lost.
constexpr int kLostAfterTimeouts = 6;
// Client addresses counted at once before the finished windows are forgotten.
constexpr int kMaxBudgets = 256;

HttpAnswer forHead(HttpAnswer a, bool head) {
    a.HeadOnly = head;
    return a;
}

HttpAnswer later(int status) {
    HttpAnswer a;
    a.Status = status;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
    a.Headers.append({QByteArray(H::kRetryAfter), QByteArray(H::kRetryAfterSeconds)});
    a.Headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
    a.Body = QByteArray::number(a.Status) + ' ' + H::reason(a.Status) + '\n';
    return a;
}

} // namespace

StatusFront::StatusFront(std::unique_ptr<StatusService> service, const HttpLimits& limits,
                         QObject* parent)
    : QObject(parent), Service(std::move(service)), Limits(limits) {
    Clock.start();
    connect(Service.get(), &StatusService::answered, this, &StatusFront::answered);
}

StatusFront::~StatusFront() {
    disconnect(Service.get(), nullptr, this, nullptr);
}

std::optional<HttpAnswer> StatusFront::answer(const HttpRequest& request,
                                              const QHostAddress& client, Reply reply) {
    const qint64 now = Clock.elapsed();
    forgetStale(now);
    const bool head = request.Method == T::kHead;
    const bool shareable = (request.Method == H::kGet || head) &&
                           (request.Path == T::kPagePath || request.Path == T::kStatusPath);
    const QByteArray key = request.Path + '?' + request.Query;
    auto shared = shareable ? Cache.find(key) : Cache.end();
    if (shared != Cache.end()) {
        if (shared->RenderedMs >= 0 && now - shared->RenderedMs < Limits.StatusCacheMs)
            return forHead(shared->Answer, head);
        if (shared->Ticket != 0) { // joins the render under way
            shared->Waiting.append({std::move(reply), head});
            return std::nullopt;
        }
    }
    if (Outstanding.size() >= Limits.StatusOutstanding)
        return later(H::kStatusServiceUnavailable);
    if (!spend(client, now))
        return later(H::kStatusTooManyRequests);
    if (shareable && shared == Cache.end() && Cache.size() < kMaxShared)
        shared = Cache.insert(key, Shared());
    if (shared != Cache.end()) {
        const quint64 ticket = ++LastTicket;
        shared->Ticket = ticket;
        shared->AskedMs = now;
        shared->Waiting.append({std::move(reply), head});
        CacheTicket.insert(ticket, key);
        Outstanding.insert(ticket, now);
        Service->ask(ticket, request);
        return std::nullopt;
    }
    const quint64 ticket = ++LastTicket;
    Singles.insert(ticket, {{std::move(reply), head}, now});
    Outstanding.insert(ticket, now);
    Service->ask(ticket, request);
    return std::nullopt;
}

void StatusFront::answered(quint64 ticket, const HttpAnswer& answer) {
    Outstanding.remove(ticket);
    QList<Waiter> to;
    if (auto single = Singles.find(ticket); single != Singles.end()) {
        to.append(single->To);
        Singles.erase(single);
    } else if (const QByteArray key = CacheTicket.take(ticket); !key.isNull()) {
        auto shared = Cache.find(key);
        if (shared == Cache.end() || shared->Ticket != ticket)
            return;
        shared->Answer = answer;
        shared->RenderedMs = Clock.elapsed();
        shared->Ticket = 0;
        to.swap(shared->Waiting);
    }
    // Each reply may bring the next request of its connection here: nothing of ours is held.
    for (const Waiter& w : std::as_const(to))
        w.Send(forHead(answer, w.Head));
}

bool StatusFront::spend(const QHostAddress& client, qint64 now) {
    if (Budgets.size() >= kMaxBudgets)
        for (auto b = Budgets.begin(); b != Budgets.end();)
            b = now - b->FromMs >= Limits.StatusWorkWindowMs ? Budgets.erase(b) : std::next(b);
    if (Budgets.size() >= kMaxBudgets && !Budgets.contains(client))
        return false;
    Budget& b = Budgets[client];
    if (b.Used == 0 || now - b.FromMs >= Limits.StatusWorkWindowMs)
        b = {now, 0};
    if (b.Used >= Limits.StatusWorkPerWindow)
        return false;
    ++b.Used;
    return true;
}

// Work the service has not answered in time: its waiters have had their 503 from the
// connection. A slow render is still awaited (later askers join it rather than queue another
// behind it on the service) until it is taken for lost.
void StatusFront::forgetStale(qint64 now) {
    const qint64 lost = kLostAfterTimeouts * qint64(Limits.AnswerTimeoutMs);
    for (auto o = Outstanding.begin(); o != Outstanding.end();)
        o = now - o.value() >= lost ? Outstanding.erase(o) : std::next(o);
    for (auto s = Singles.begin(); s != Singles.end();)
        s = now - s->AskedMs >= Limits.AnswerTimeoutMs ? Singles.erase(s) : std::next(s);
    for (auto s = Cache.begin(); s != Cache.end();) {
        if (s->Ticket != 0 && now - s->AskedMs >= lost) {
            CacheTicket.remove(s->Ticket);
            s->Ticket = 0;
            s->Waiting.clear();
        }
        const bool expired = s->RenderedMs < 0 || now - s->RenderedMs >= Limits.StatusCacheMs;
        s = s->Ticket == 0 && expired ? Cache.erase(s) : std::next(s);
    }
}
