/*
 * Rebuilds sessions, outages and degraded spells from the stored events, by replaying them in time
 * order with at most one of each open at a time. An end event turns the open start into a period;
 * a session end closes all three. A session without a stop event ends at its last stored echo,
 * unless it is the one still running. With a target, only that host's outages count; without one,
 * every host's do. The periods can then be cut to a range with clip.
 */
#include "history/LinkPeriods.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRows.h"
#include "history/MinuteSummary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <limits>

namespace {

// The time of the last echo before beforeMs and not before sinceMs; sinceMs when there is none.
qint64 lastEchoBetween(const QSqlDatabase& db, qint64 sinceMs, qint64 beforeMs) {
    // Without a match max() still returns one row, holding NULL, hence the isNull test. For 5 to 8
    // ms the keys are 5000 to 7999, so an echo at 8 ms is left out.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT max(key) FROM echoes WHERE key >= ? AND key < ?"));
    q.addBindValue(EchoKey::fromMs(sinceMs));
    q.addBindValue(EchoKey::fromMs(beforeMs));
    if (q.exec() && q.next() && !q.value(0).isNull())
        return EchoKey::toMs(q.value(0).toLongLong());
    return sinceMs;
}

// Whether target has echoes summarised in [fromMs, toMs] (through the primary key).
bool watchedBetween(const QSqlDatabase& db, const QString& target, qint64 fromMs, qint64 toMs) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM summaries WHERE target ="
                             " (SELECT id FROM targets WHERE address = ?)"
                             " AND minute >= ? AND minute <= ? LIMIT 1"));
    // An unknown address makes the subselect NULL, which matches nothing. A failed query also
    // counts as not watched.
    q.addBindValue(target);
    q.addBindValue(MinuteSummary::minuteOf(fromMs));
    q.addBindValue(MinuteSummary::minuteOf(toMs));
    return q.exec() && q.next();
}

} // namespace

LinkPeriods LinkPeriods::load(const QSqlDatabase& db, qint64 nowMs,
                              std::optional<qint64> runningSince, QString* error) {
    return load(db, nullptr, nowMs, runningSince, error);
}

LinkPeriods LinkPeriods::load(const QSqlDatabase& db, const QString& target, qint64 nowMs,
                              std::optional<qint64> runningSince, QString* error) {
    return load(db, &target, nowMs, runningSince, error);
}

LinkPeriods LinkPeriods::load(const QSqlDatabase& db, const QString* target, qint64 nowMs,
                              std::optional<qint64> runningSince, QString* error) {
    LinkPeriods p;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The left join keeps events that have no target row; the id orders events of the same
    // millisecond.
    if (!q.exec(QStringLiteral("SELECT e.t, e.kind, t.address FROM events e"
                               " LEFT JOIN targets t ON t.id = e.target ORDER BY e.t, e.id"))) {
        if (error)
            *error = q.lastError().text();
        return p;
    }
    std::optional<qint64> session, down, degraded;
    bool sessionNamesTarget = false;
    auto endDegraded = [&](qint64 t) {
        if (degraded && t >= *degraded)
            p.Degradeds.append({*degraded, t});
        degraded.reset();
    };
    // Drops a period whose end lies before its start, as after a clock set back, but clears the
    // open state regardless.
    auto closeAt = [&](qint64 t) {
        endDegraded(t);
        if (down && t >= *down)
            p.Downs.append({*down, t});
        // A session counts for a target it names (its main host) or that it watched beside.
        if (session && t >= *session &&
            (!target || sessionNamesTarget || watchedBetween(db, *target, *session, t)))
            p.Sessions.append({*session, t});
        down.reset();
        session.reset();
    };
    struct Event {
        qint64 T;
        int Kind;
        QString Target;
    };
    // Read in full first, because closing a session runs further queries on the same connection.
    QVector<Event> events;
    while (q.next())
        events.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString()});
    q.finish();
    for (const auto& [t, kind, host] : events) {
        const bool ours = !target || host == *target;
        switch (LinkEvent(kind)) {
        case LinkEvent::SessionStarted:
            if (session) // the previous run ended without its stop
                closeAt(lastEchoBetween(db, *session, t));
            session = t;
            sessionNamesTarget = ours;
            break;
        case LinkEvent::SessionStopped:
            closeAt(t);
            break;
        case LinkEvent::LinkDown:
            if (ours)
                endDegraded(t); // its outage says more
            // A repeated down keeps the first start, so the outage is not shortened.
            if (ours && !down)
                down = t;
            break;
        case LinkEvent::LinkUp:
            // Another target's up (its first check, say) ends nothing of ours.
            if (ours && down) {
                p.Downs.append({*down, t});
                down.reset();
            }
            break;
        case LinkEvent::LinkDegraded:
            // Collected for a single target only, and not while it is down.
            if (target && ours && !degraded && !down)
                degraded = t;
            break;
        case LinkEvent::LinkHealthy:
            if (ours)
                endDegraded(t);
            break;
        case LinkEvent::UplinkDown:
        case LinkEvent::UplinkUp:
            break; // no host's outage
        }
    }
    if (session) {
        // The start time identifies the live session. The far limit is the largest key turned back
        // into milliseconds, so scaling it up again cannot overflow.
        const bool running = runningSince && *runningSince == *session;
        closeAt(running ? std::max(nowMs, *session)
                        : lastEchoBetween(db, *session,
                                          EchoKey::toMs(std::numeric_limits<qint64>::max())));
    } else {
        endDegraded(std::max(nowMs, degraded.value_or(nowMs)));
        if (down)
            p.Downs.append({*down, std::max(nowMs, *down)});
    }
    return p;
}

QVector<LinkPeriods::Period> LinkPeriods::clip(const QVector<Period>& periods, qint64 fromMs,
                                               qint64 toMs) {
    QVector<Period> out;
    for (const Period& p : periods) {
        const qint64 a = std::max(p.FromMs, fromMs), b = std::min(p.ToMs, toMs);
        // Keeps a zero-length period only if it starts inside the half-open range. For 100 to 200,
        // a period 100-100 stays, while 50-100 and 200-300 merely touch an edge and go.
        if (b > a || (b == a && p.FromMs >= fromMs && p.FromMs < toMs))
            out.append({a, b});
    }
    return out;
}
