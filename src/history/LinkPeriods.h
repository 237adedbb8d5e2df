#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <optional>

// The monitoring sessions and the down periods, rebuilt from the stored link events. A session
// (or outage) that ended without its closing event (the program was killed) ends at its last
// recorded echo; the running one ends now.
struct LinkPeriods {
    struct Period {
        qint64 FromMs = 0;
        qint64 ToMs = 0;
        qint64 length() const { return ToMs - FromMs; }
    };
    QVector<Period> Sessions;
    QVector<Period> Downs;
    // One target's degraded periods (up but unusable): from its DEGRADED to its HEALTHY, its
    // next outage or its session's end. Empty for every target together.
    QVector<Period> Degradeds;

    // runningSince: the start of the session that runs now, if any. Link events are few (a
    // pair per outage), so all of them are read. Every target's outages together.
    static LinkPeriods load(const QSqlDatabase& db, qint64 nowMs,
                            std::optional<qint64> runningSince, QString* error = nullptr);
    // One target's outages, and the sessions that watched it: those naming it (the main host)
    // and those in which it has echoes (another target watched beside).
    static LinkPeriods load(const QSqlDatabase& db, const QString& target, qint64 nowMs,
                            std::optional<qint64> runningSince, QString* error = nullptr);

    // The parts of `periods` inside [fromMs, toMs).
    static QVector<Period> clip(const QVector<Period>& periods, qint64 fromMs, qint64 toMs);

private:
    static LinkPeriods load(const QSqlDatabase& db, const QString* target, qint64 nowMs,
                            std::optional<qint64> runningSince, QString* error);
};
