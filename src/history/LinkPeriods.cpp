#include "history/LinkPeriods.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <limits>

namespace {

// The time of the last echo before beforeMs and not before sinceMs; sinceMs when there is none.
qint64 lastEchoBetween(const QSqlDatabase& db, qint64 sinceMs, qint64 beforeMs) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT max(key) FROM echoes WHERE key >= ? AND key < ?"));
    q.addBindValue(EchoKey::fromMs(sinceMs));
    q.addBindValue(EchoKey::fromMs(beforeMs));
    if (q.exec() && q.next() && !q.value(0).isNull())
        return EchoKey::toMs(q.value(0).toLongLong());
    return sinceMs;
}

} // namespace

LinkPeriods LinkPeriods::load(const QSqlDatabase& db, qint64 nowMs,
                              std::optional<qint64> runningSince, QString* error) {
    LinkPeriods p;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT t, kind FROM events ORDER BY t, id"))) {
        if (error)
            *error = q.lastError().text();
        return p;
    }
    std::optional<qint64> session, down;
    auto closeAt = [&](qint64 t) {
        if (down && t >= *down)
            p.Downs.append({*down, t});
        if (session && t >= *session)
            p.Sessions.append({*session, t});
        down.reset();
        session.reset();
    };
    QVector<std::pair<qint64, int>> events;
    while (q.next())
        events.append({q.value(0).toLongLong(), q.value(1).toInt()});
    q.finish();
    for (const auto& [t, kind] : events) {
        switch (LinkEvent(kind)) {
        case LinkEvent::SessionStarted:
            if (session) // the previous run ended without its stop
                closeAt(lastEchoBetween(db, *session, t));
            session = t;
            break;
        case LinkEvent::SessionStopped:
            closeAt(t);
            break;
        case LinkEvent::LinkDown:
            if (!down)
                down = t;
            break;
        case LinkEvent::LinkUp:
            if (down)
                p.Downs.append({*down, t});
            down.reset();
            break;
        }
    }
    if (session) {
        const bool running = runningSince && *runningSince == *session;
        closeAt(running ? std::max(nowMs, *session)
                        : lastEchoBetween(db, *session,
                                          EchoKey::toMs(std::numeric_limits<qint64>::max())));
    } else if (down) {
        p.Downs.append({*down, std::max(nowMs, *down)});
    }
    return p;
}

QVector<LinkPeriods::Period> LinkPeriods::clip(const QVector<Period>& periods, qint64 fromMs,
                                               qint64 toMs) {
    QVector<Period> out;
    for (const Period& p : periods) {
        const qint64 a = std::max(p.FromMs, fromMs), b = std::min(p.ToMs, toMs);
        if (b > a || (b == a && p.FromMs >= fromMs && p.FromMs < toMs))
            out.append({a, b});
    }
    return out;
}
