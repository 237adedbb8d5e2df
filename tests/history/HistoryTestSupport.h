#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

namespace historytest {

// A clock the test moves by hand; installed for the test's lifetime.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 ms) : Ms(ms) { Clock::setCurrent(this); }
    ~ManualClock() override { Clock::setCurrent(nullptr); }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC); }
    qint64 Ms;
};

// 2026-03-07 14:00:00 UTC, on a minute boundary.
constexpr qint64 kT0 = 1772892000000;
constexpr qint64 kMinute = 60000;
constexpr qint64 kDay = 86400000;

// rttMs in whole milliseconds (kept in microseconds).
inline EchoRecord ok(qint64 t, quint32 rttMs, const QString& target = "10.201.2.2") {
    return {t, target, 0, qint64(rttMs) * 1000, 64};
}
inline EchoRecord lost(qint64 t, const QString& target = "10.201.2.2") {
    return {t, target, 11010, 0, 0};
}

inline qint64 count(const HistoryDatabase& db, const QString& sql) {
    QSqlQuery q(db.connection());
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Starts opening and waits until the writer has opened the file or given up (a Problem
// line that is not a damaged file kept aside).
inline bool openAndWait(HistoryRecorder& r) {
    QSignalSpy opened(&r, &HistoryRecorder::Opened);
    QSignalSpy problems(&r, &HistoryRecorder::Problem);
    r.open();
    return QTest::qWaitFor(
               [&] {
                   if (!opened.isEmpty())
                       return true;
                   for (const QList<QVariant>& p : problems)
                       if (p[0].toString().startsWith(HistoryTexts::kOpenFailed))
                           return true;
                   return false;
               },
               60000) &&
           r.available();
}

} // namespace historytest
