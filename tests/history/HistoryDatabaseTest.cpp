// Netvigil.db itself: its schema from nothing, damaged and foreign files, batched writes.

#include "HistoryTestSupport.h"

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "history/LinkPeriods.h"
#include "history/LinkStatistics.h"
#include "support/TestFiles.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>

using namespace historytest;

TEST(HistoryDatabase, MigratesFromAnEmptySchemaAndKeepsRowsOnReopen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    testfs::write(file, {}); // an empty file is an SQLite database at version 0
    {
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        EXPECT_EQ(db.schemaVersion(), HistoryDatabase::kSchemaVersion);
        EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 7);
        QSqlQuery q(db.connection());
        ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
        EXPECT_EQ(q.value(0).toString(), "wal");
        q.finish();
        ASSERT_EQ(db.write({ok(kT0, 5), lost(kT0 + 1000)}, {{kT0, LinkEvent::SessionStarted, "x"}},
                           {{kT0, "359881", true}}),
                  "");
    }
    HistoryDatabase again;
    ASSERT_EQ(again.open(file), "");
    EXPECT_EQ(count(again, "SELECT count(*) FROM echoes"), 2);
    EXPECT_EQ(count(again, "SELECT count(*) FROM events"), 1);
    EXPECT_EQ(count(again, "SELECT count(*) FROM alerts"), 1);
    EXPECT_EQ(count(again, "SELECT sent FROM summaries"), 2);
}

TEST(HistoryDatabase, AlertRowsOfAnEarlierFileGainTheirReasonAndChannel) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    {
        // A file as the first schema made it: alert rows without a reason.
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        ASSERT_EQ(db.write({}, {}, {{kT0, "359881", true}}), "");
        QSqlQuery q(db.connection());
        ASSERT_TRUE(q.exec("ALTER TABLE alerts DROP COLUMN reason"));
        ASSERT_TRUE(q.exec("ALTER TABLE alerts DROP COLUMN channel"));
        ASSERT_TRUE(q.exec("ALTER TABLE events DROP COLUMN reason"));
        ASSERT_TRUE(q.exec("DROP TABLE summaries"));
        ASSERT_TRUE(q.exec("DROP INDEX echoes_target"));
        ASSERT_TRUE(q.exec("DROP INDEX events_target"));
        ASSERT_TRUE(q.exec("CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
                           " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
                           " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)"));
        ASSERT_TRUE(q.exec("PRAGMA user_version = 1"));
    }
    HistoryDatabase db;
    ASSERT_EQ(db.open(file), "");
    EXPECT_EQ(db.schemaVersion(), HistoryDatabase::kSchemaVersion);
    ASSERT_EQ(db.write({}, {},
                       {{kT0 + 1000, "359882", false, "the server refused RCPT TO: 550 no"},
                        {kT0 + 2000, "chat 42", false, "HTTP 500", "telegram"}}),
              "");
    QSqlQuery q(db.connection());
    ASSERT_TRUE(q.exec("SELECT number, sent, reason, channel FROM alerts ORDER BY t"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "359881");
    EXPECT_TRUE(q.value(2).isNull());
    EXPECT_EQ(q.value(3).toString(), "mail");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), 0);
    EXPECT_EQ(q.value(2).toString(), "the server refused RCPT TO: 550 no");
    EXPECT_EQ(q.value(3).toString(), "mail");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "chat 42");
    EXPECT_EQ(q.value(3).toString(), "telegram");
}

// Version 1 kept whole milliseconds; its rows are kept, in microseconds, and read as before.
// A host down for a known reason (a name that does not resolve) keeps it in its event row.
TEST(HistoryDatabase, ADownEventKeepsItsReason) {
    QTemporaryDir dir;
    HistoryDatabase db;
    ASSERT_EQ(db.open(dir.filePath(HistoryTexts::kFileName)), "");
    ASSERT_EQ(db.write({},
                       {{kT0, LinkEvent::LinkDown, "gw.nv.test",
                         "cannot resolve gw.nv.test: Host not found"},
                        {kT0 + 1000, LinkEvent::LinkUp, "gw.nv.test"}},
                       {}),
              "");
    EXPECT_EQ(count(db, "SELECT count(*) FROM events WHERE kind = 3 AND reason = 'cannot resolve "
                        "gw.nv.test: Host not found'"),
              1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM events WHERE kind = 4 AND reason IS NULL"), 1);
}

// Version 1 kept whole milliseconds; its rows are kept, in microseconds, and read as before.
TEST(HistoryDatabase, Version1RowsAreKeptInMicroseconds) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    {
        // A plain Qt connection with its own name creates the file, so none of HistoryDatabase's
        // present schema code takes part in making the old one.
        QSqlDatabase v1 = QSqlDatabase::addDatabase("QSQLITE", "v1");
        v1.setDatabaseName(file);
        ASSERT_TRUE(v1.open());
        QSqlQuery q(v1);
        for (const char* sql : {
                 "CREATE TABLE targets(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE)",
                 "CREATE TABLE echoes(key INTEGER PRIMARY KEY, target INTEGER NOT NULL,"
                 " status INTEGER NOT NULL, rtt INTEGER, ttl INTEGER)",
                 "CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
                 " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
                 " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)",
                 "CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL,"
                 " kind INTEGER NOT NULL, target INTEGER NOT NULL)",
                 "CREATE INDEX events_t ON events(t)",
                 "CREATE TABLE alerts(id INTEGER PRIMARY KEY, t INTEGER NOT NULL,"
                 " number TEXT NOT NULL, sent INTEGER NOT NULL)",
                 "CREATE INDEX alerts_t ON alerts(t)",
                 "INSERT INTO targets VALUES(1, '10.201.2.2')",
                 "INSERT INTO echoes VALUES(1772892000000000, 1, 0, 12, 64)",
                 "INSERT INTO echoes VALUES(1772892001000000, 1, 0, 30, 64)",
                 "INSERT INTO echoes VALUES(1772892002000000, 1, 11010, NULL, NULL)",
                 "INSERT INTO minutes VALUES(29548200, 3, 2, 12, 30, 42, 1044)",
                 "PRAGMA user_version = 1",
             })
            ASSERT_TRUE(q.exec(sql)) << sql;
        // The statement must be finished before the connection closes, and the scope must end
        // before removeDatabase, because Qt expects no query or database object to be using a
        // connection that is removed.
        q.finish();
        v1.close();
    }
    QSqlDatabase::removeDatabase("v1");

    HistoryDatabase db;
    ASSERT_EQ(db.open(file), "");
    EXPECT_EQ(db.schemaVersion(), HistoryDatabase::kSchemaVersion);
    EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), 3);
    // 12 ms and 30 ms become 12000 and 30000 microseconds, 42000 together. The lost echo has a
    // NULL round trip, which sum() skips.
    EXPECT_EQ(count(db, "SELECT sum(rtt) FROM echoes"), 42000);
    // A sum of squares scales by 1000 twice: 12 * 12 + 30 * 30 = 1044 becomes 1044000000. Scaling
    // it once, like the plain sum, would spoil the deviation computed below.
    EXPECT_EQ(count(db, "SELECT rtt_sum2 FROM summaries"), 1044000000);
    // All three echoes fall in the first three seconds, so the part of the minute and the whole
    // minute must give identical figures.
    for (const qint64 to : {kT0 + 3000, kT0 + kMinute}) { // raw rows, then the minute's sums
        const LinkStatistics s = LinkStatistics::compute(db.connection(), kT0, to, to, {});
        EXPECT_EQ(s.Received, 2);
        EXPECT_DOUBLE_EQ(s.MinMs, 12.0);
        EXPECT_DOUBLE_EQ(s.MaxMs, 30.0);
        EXPECT_DOUBLE_EQ(s.AvgMs, 21.0);
        // The mean of the squares is 1044 / 2 = 522 and the square of the mean is 21 * 21 = 441;
        // the root of the difference, 81, is 9.
        EXPECT_DOUBLE_EQ(s.MdevMs, 9.0);
    }
}

// The time alone cannot be the primary key. Two echoes clash within one batch and a third arrives
// in a later batch, so the key must also avoid rows that are already stored.
TEST(HistoryDatabase, EchoesInTheSameMillisecondAreAllKept) {
    QTemporaryDir dir;
    HistoryDatabase db;
    ASSERT_EQ(db.open(dir.filePath("h.db")), "");
    ASSERT_EQ(db.write({ok(kT0, 1), ok(kT0, 2)}, {}, {}), "");
    ASSERT_EQ(db.write({ok(kT0, 3)}, {}, {}), "");
    // Keys are the time in milliseconds multiplied by 1000 plus a remainder, so integer division
    // by 1000 gives the millisecond back and finds all three rows.
    EXPECT_EQ(count(db, "SELECT count(*) FROM echoes WHERE key / 1000 = 1772892000000"), 3);
}

// Puts an echo with a null target and an event with none into the same batch as a normal echo. The
// write must report no error.
TEST(HistoryDatabase, ARowWithoutATargetDoesNotStopItsBatch) {
    QTemporaryDir dir;
    HistoryDatabase db;
    ASSERT_EQ(db.open(dir.filePath("h.db")), "");
    ASSERT_EQ(
        db.write({ok(kT0, 1, QString()), ok(kT0 + 1, 2)}, {{kT0, LinkEvent::LinkDown, {}}}, {}),
        "");
    // Both echoes are counted: the one without a target is stored too, not skipped.
    EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), 2);
}

TEST(HistoryDatabase, DamagedFilesAreKeptAsideAndANewOneStarted) {
    const QByteArray cases[] = {
        QByteArray("this is not a database\n").repeated(200),
        QByteArray("SQLite format 3", 16) + QByteArray(8192, '\x5a'),
    };
    for (const QByteArray& content : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        testfs::write(file, content);
        HistoryRecorder recorder(file, {});
        QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
        historytest::openAndWait(recorder);
        ASSERT_EQ(problems.size(), 1) << content.left(20).toStdString();
        EXPECT_EQ(problems[0][0].toString(),
                  QString(HistoryTexts::kKeptAside).arg("Netvigil.db.bad"));
        EXPECT_TRUE(recorder.available());
        EXPECT_EQ(testfs::read(file + ".bad"), content);
        recorder.recordEcho(ok(kT0, 7));
        recorder.flushAndWait();
        EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 1);
    }
}

namespace {

// A history file of many rows, closed (its WAL folded in), with one page in the middle
// overwritten: a page that opening and appending never read.
QString damagedInTheMiddle(const QTemporaryDir& dir) {
    const QString file = dir.filePath(HistoryTexts::kFileName);
    {
        HistoryDatabase db;
        EXPECT_EQ(db.open(file), "");
        QVector<EchoRecord> rows;
        for (int i = 0; i < 20000; ++i)
            rows.append(ok(kT0 + i * 1000, 1 + i % 50));
        EXPECT_EQ(db.write(rows, {}, {}), "");
    }
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    // The offsets assume pages of 4096 bytes, SQLite's default. More than 40 pages keep the middle
    // one well away from the header page at the start and the newest rows at the end.
    const qint64 pages = f.size() / 4096;
    EXPECT_GT(pages, 40);
    // With 100 pages the offset is 4096 * 50, the start of the 51st page, so exactly one whole
    // page is overwritten.
    f.seek(4096 * (pages / 2));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    return file;
}

} // namespace

// quick_check at open finds a damaged page that the open itself never reads; the file is kept
// aside without replacing an earlier damaged one, and a new one takes the rows.
TEST(HistoryDatabase, DamageAnywhereIsFoundAtOpenAndEarlierBadFilesAreKept) {
    QTemporaryDir dir;
    const QString file = damagedInTheMiddle(dir);
    const QByteArray damaged = testfs::read(file);
    testfs::write(file + ".bad", "an earlier damaged file");
    HistoryRecorder recorder(file, {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    historytest::openAndWait(recorder);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0][0].toString(),
              QString(HistoryTexts::kKeptAside).arg("Netvigil.db.bad.1"));
    EXPECT_EQ(testfs::read(file + ".bad"), "an earlier damaged file");
    // Kept whole (opening it touched only its header's change counter).
    const QByteArray kept = testfs::read(file + ".bad.1");
    EXPECT_EQ(kept.size(), damaged.size());
    EXPECT_TRUE(kept.contains(QByteArray(4096, '\x5a')));
    ASSERT_TRUE(recorder.available());
    recorder.recordEcho(ok(kT0, 7));
    recorder.flushAndWait();
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 1);
}

// Damage that shows itself only as a failed write is checked then, and the file kept aside;
// the flush that met it returns once both lines have come.
TEST(HistoryDatabase, DamageFoundAfterAWriteErrorIsKeptAsideAndWritingGoesOnInANewFile) {
    ManualClock clock(kT0); // the rows are not old: no prune of the new file takes them
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    HistoryRecorder recorder(file, {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    ASSERT_TRUE(historytest::openAndWaitIdle(recorder));
    for (int i = 0; i < 20000; ++i)
        recorder.recordEcho(ok(kT0 + i * 1000, 1 + i % 50));
    ASSERT_TRUE(recorder.flushAndWait());
    ASSERT_EQ(problems.size(), 0);
    damageRootPage(file, "echoes");
    recorder.recordEcho(ok(kT0 + 30000000, 9));
    EXPECT_TRUE(recorder.flushAndWait());
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0][0].toString().startsWith(HistoryTexts::kWriteFailed));
    EXPECT_EQ(problems[1][0].toString(), QString(HistoryTexts::kKeptAside).arg("Netvigil.db.bad"));
    ASSERT_TRUE(recorder.available());
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 1);
}

// Writes failing for another reason first (a refused row in a sound file) do not hide damage
// that comes later: once SQLite names it, the file is checked again and kept aside, not
// written at (and failed) for good.
TEST(HistoryDatabase, DamageNamedWhileWritesAlreadyFailIsStillKeptAside) {
    ManualClock clock(kT0); // the rows are not old: no prune of the new file takes them
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    HistoryRecorder recorder(file, {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    ASSERT_TRUE(historytest::openAndWaitIdle(recorder));
    recorder.recordEcho(ok(kT0, 5));
    ASSERT_TRUE(recorder.flushAndWait());
    refuseRows(file, "events");
    recorder.recordEvent(LinkEvent::LinkDown, "10.201.2.2");
    EXPECT_FALSE(recorder.flushAndWait());
    EXPECT_FALSE(recorder.flushAndWait()); // nothing new, but the event is still held
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0][0].toString(),
              QLatin1String(HistoryTexts::kWriteFailed) + historytest::kRefusedByTest);
    // The refused event is held; the next batch meets the damage first (echoes go in first).
    damageRootPage(file, "echoes");
    recorder.recordEcho(ok(kT0 + 1000, 6));
    EXPECT_TRUE(recorder.flushAndWait());
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[1][0].toString(), QString(HistoryTexts::kKeptAside).arg("Netvigil.db.bad"));
    ASSERT_TRUE(recorder.available());
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 1);
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM events"), 1);
}

TEST(HistoryDatabase, AFileOfANewerSchemaIsLeftAlone) {
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    {
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        QSqlQuery(db.connection()).exec("PRAGMA user_version = 99");
    }
    HistoryRecorder recorder(file, {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    historytest::openAndWait(recorder);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0][0].toString().startsWith(HistoryTexts::kOpenFailed));
    EXPECT_FALSE(recorder.available());
    EXPECT_FALSE(QFile::exists(file + ".bad"));
    recorder.recordEcho(ok(kT0, 7)); // dropped, quietly
    recorder.flushAndWait();
    EXPECT_EQ(problems.size(), 1);
}

TEST(HistoryRecorder, AnEchoIsWrittenWithinASecondInOneBatch) {
    QTemporaryDir dir;
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    historytest::openAndWait(recorder);
    ASSERT_TRUE(recorder.available());
    QSignalSpy flushed(&recorder, &HistoryRecorder::Flushed);
    recorder.recordEvent(LinkEvent::SessionStarted, "10.201.2.2");
    for (int i = 0; i < 5; ++i)
        recorder.recordEcho(ok(kT0 + i * 1000, 10 + i));
    recorder.recordEvent(LinkEvent::LinkDown, "10.201.2.2");
    recorder.recordAlert("35988123", false, "connection refused by 127.0.0.1:2599");
    // Nothing is on disk until the batch goes.
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 0);
    ASSERT_TRUE(flushed.wait(5000));
    EXPECT_EQ(flushed.size(), 1);
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM echoes"), 5);
    EXPECT_EQ(count(recorder.database(), "SELECT count(*) FROM events"), 2);
    EXPECT_EQ(count(recorder.database(), "SELECT sent FROM alerts"), 0);
    QSqlQuery reason(recorder.database().connection());
    ASSERT_TRUE(reason.exec("SELECT reason FROM alerts") && reason.next());
    EXPECT_EQ(reason.value(0).toString(), "connection refused by 127.0.0.1:2599");
    EXPECT_EQ(count(recorder.database(), "SELECT max(rtt) FROM echoes"), 14000); // microseconds
}

// The tray's "last echo" is the main host's: an extra target's echo after it changes nothing.
TEST(HistoryRecorder, TheLastEchoIsTheSessionTargets) {
    QTemporaryDir dir;
    // The recorder is never opened here, so lastEcho() has to answer from what was recorded in
    // memory.
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1");
    recorder.recordEcho({kT0, "10.0.0.1", EchoRecord::kSuccessStatus, 7000, 64});
    // A lost echo to another address, one millisecond later: if the newest echo simply won, both
    // checks below would fail.
    recorder.recordEcho({kT0 + 1, "2001:db8::1", 11010, 0, 0});
    ASSERT_TRUE(recorder.lastEcho());
    EXPECT_EQ(recorder.lastEcho()->Target, "10.0.0.1");
    EXPECT_EQ(recorder.lastEcho()->RoundTripUs, 7000);
}

// An extra target's outage that began with echoes sent a moment before the session's start was
// recorded is that session's outage, not swallowed by the run before.
TEST(HistoryRecorder, AnOutageStartedJustBeforeTheSessionBelongsToIt) {
    QTemporaryDir dir;
    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    historytest::openAndWait(recorder);
    ASSERT_TRUE(recorder.available());
    recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1",
                         QDateTime::fromMSecsSinceEpoch(kT0, Qt::UTC));
    recorder.recordEvent(LinkEvent::SessionStarted, "10.0.0.1",
                         QDateTime::fromMSecsSinceEpoch(kT0 + 60000, Qt::UTC));
    recorder.recordEvent(LinkEvent::LinkDown, "2001:db8::1",
                         QDateTime::fromMSecsSinceEpoch(kT0 + 59990, Qt::UTC));
    recorder.flushAndWait();
    const LinkPeriods p = LinkPeriods::load(recorder.database().connection(), "2001:db8::1",
                                            kT0 + 90000, kT0 + 60000);
    ASSERT_EQ(p.Downs.size(), 1);
    EXPECT_EQ(p.Downs[0].FromMs, kT0 + 60000);
    EXPECT_EQ(p.Downs[0].ToMs, kT0 + 90000);
}

// SQLite opens the file and its -wal and -shm by name: a link in place of any of them is
// refused, for writing and for reading, and the file it names is left as it was.
TEST(HistoryDatabase, ALinkInPlaceOfTheFileOrItsCompanionsIsRefused) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir dir;
        const QString file = dir.filePath(HistoryTexts::kFileName);
        if (*suffix) {
            HistoryDatabase db; // a database with rows, its companions gone with the close
            ASSERT_EQ(db.open(file), "");
            ASSERT_EQ(db.write({ok(kT0, 5)}, {}, {}), "");
        }
        const QString theirs = dir.filePath("theirs");
        testfs::write(theirs, "someone else's file\n");
        const QString link = file + QLatin1String(suffix);
        ASSERT_FALSE(QFile::exists(link));
        ASSERT_TRUE(QFile::link(theirs, link));
        const QString refused =
            QStringLiteral("Netvigil.db%1 is a symbolic link; refused").arg(QLatin1String(suffix));
        HistoryDatabase writer;
        EXPECT_EQ(writer.open(file), refused);
        HistoryDatabase reader;
        EXPECT_EQ(reader.openReader(file), refused);
        EXPECT_EQ(testfs::read(theirs), "someone else's file\n");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFile::exists(file + ".bad")); // not taken for damage
    }
}
