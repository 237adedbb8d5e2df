#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "platform/Clock.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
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

// Opens and waits until the opening prune has ended too: from then on only the test's batches
// write, so the write a test makes is the one that meets what it did to the file.
inline bool openAndWaitIdle(HistoryRecorder& r) {
    return openAndWait(r) && QTest::qWaitFor([&] { return !r.pruning(); }, 60000);
}

// Overwrites the root page of table under the writer's open connection. A connection of the
// test's own folds the WAL in first (fully: nothing else writes meanwhile), so the writer reads
// the page again from the file.
inline void damageRootPage(const QString& file, const QString& table) {
    HistoryDatabase side;
    ASSERT_EQ(side.open(file), "");
    QSqlQuery q(side.connection());
    ASSERT_TRUE(q.exec("PRAGMA wal_checkpoint(TRUNCATE)") && q.next());
    ASSERT_EQ(q.value(0).toInt(), 0) << "the checkpoint was blocked";
    q.prepare("SELECT rootpage FROM sqlite_master WHERE name = ?");
    q.addBindValue(table);
    ASSERT_TRUE(q.exec() && q.next());
    const qint64 root = q.value(0).toLongLong();
    q.finish();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(4096 * (root - 1)));
    ASSERT_EQ(f.write(QByteArray(4096, '\x5a')), 4096);
}

inline constexpr char kRefusedByTest[] = "refused by the test";

// Every row written to table from now on is refused: a write error of a sound file.
inline void refuseRows(const QString& file, const QString& table) {
    HistoryDatabase side;
    ASSERT_EQ(side.open(file), "");
    QSqlQuery q(side.connection());
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN"
                                      " SELECT RAISE(ABORT, '%2'); END")
                           .arg(table, kRefusedByTest)))
        << q.lastError().text().toStdString();
}

} // namespace historytest
