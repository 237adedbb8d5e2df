#include "history/HistoryDatabase.h"

#include "history/HistoryTexts.h"
#include "history/SqliteStatement.h"
#include "history/SummaryMigration.h"
#include "history/SummaryWriter.h"
#include "platform/NoFollow.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// Each step brings the schema from its index to the next version, in one transaction.
const char* const kMigrations[][8] = {
    {
        "CREATE TABLE targets(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE)",
        "CREATE TABLE echoes(key INTEGER PRIMARY KEY, target INTEGER NOT NULL,"
        " status INTEGER NOT NULL, rtt INTEGER, ttl INTEGER)",
        "CREATE TABLE minutes(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
        " received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
        " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL)",
        "CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, kind INTEGER NOT NULL,"
        " target INTEGER NOT NULL)",
        "CREATE INDEX events_t ON events(t)",
        "CREATE TABLE alerts(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, number TEXT NOT NULL,"
        " sent INTEGER NOT NULL)",
        "CREATE INDEX alerts_t ON alerts(t)",
        nullptr,
    },
    {
        // Why a message failed (NULL when sent).
        "ALTER TABLE alerts ADD COLUMN reason TEXT",
        nullptr,
    },
    // Round trips in microseconds; the rows kept from earlier versions held whole milliseconds.
    {
        "UPDATE echoes SET rtt = rtt * 1000 WHERE rtt IS NOT NULL",
        "UPDATE minutes SET rtt_min = rtt_min * 1000, rtt_max = rtt_max * 1000,"
        " rtt_sum = rtt_sum * 1000, rtt_sum2 = rtt_sum2 * 1000000",
        nullptr,
    },
    // Alerts go out by more than mail: the channel of each row (the earlier ones were mail).
    {
        "ALTER TABLE alerts ADD COLUMN channel TEXT NOT NULL DEFAULT 'mail'",
        nullptr,
    },
    // Per target and minute: the round trips' histogram beside the sums, so a column or a
    // figure of any span reads minutes, not echoes. Filled from the stored rows (in C++, as
    // the histogram needs), then the all-targets minute table goes.
    {
        "CREATE TABLE summaries(target INTEGER NOT NULL, minute INTEGER NOT NULL,"
        " sent INTEGER NOT NULL, received INTEGER NOT NULL, rtt_min INTEGER, rtt_max INTEGER,"
        " rtt_sum INTEGER NOT NULL, rtt_sum2 INTEGER NOT NULL, histogram BLOB,"
        " PRIMARY KEY(target, minute)) WITHOUT ROWID",
        // With many targets a raw read of one target's range must not walk every other's rows.
        "CREATE INDEX echoes_target ON echoes(target, key)",
        nullptr,
    },
    // Why a host went down, when the program knew (a name that does not resolve).
    {
        "ALTER TABLE events ADD COLUMN reason TEXT",
        nullptr,
    },
    // Events of a host up but unusable (kinds an older program would misread, hence the step):
    // a host's events read by host and time, for its degraded time apart from its down time.
    {
        "CREATE INDEX events_target ON events(target, t)",
        nullptr,
    },
    // The paths traced to each target, and their hops (address and round trip NULL: silent).
    // A file that has them under an older number (put back by hand, or one version 7 that
    // held the paths before the events index) keeps them, and gets that index here.
    {
        "CREATE TABLE IF NOT EXISTS paths(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, target "
        "INTEGER NOT NULL,"
        " outage INTEGER NOT NULL, reached INTEGER NOT NULL, changed_hop INTEGER)",
        "CREATE INDEX IF NOT EXISTS paths_target_t ON paths(target, t)",
        "CREATE TABLE IF NOT EXISTS path_hops(path INTEGER NOT NULL, hop INTEGER NOT NULL, address "
        "TEXT,"
        " rtt INTEGER, PRIMARY KEY(path, hop)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS events_target ON events(target, t)",
        nullptr,
    },
};
static_assert(std::size(kMigrations) == HistoryDatabase::kSchemaVersion);
// The step whose table is filled by SummaryMigration before the old one is dropped.
constexpr int kSummariesStep = 4;
constexpr char kDropMinutes[] = "DROP TABLE minutes";

// SQLite's primary result codes for a file that is not a sound database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool damagedCode(int code) {
    code &= 0xFF;
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

bool damaged(const QSqlError& e) {
    return damagedCode(e.nativeErrorCode().toInt());
}

QString reason(const QSqlError& e) {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// The first name fileName.bad, fileName.bad.1, ... that is free together with its -wal and
// -shm companions: earlier damaged files are kept.
QString freeAsideName(const QString& fileName) {
    const QString base = fileName + QLatin1String(HistoryTexts::kDamagedSuffix);
    for (int n = 0; n < 1000; ++n) {
        const QString name = n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
        if (!QFile::exists(name) && !QFile::exists(name + QStringLiteral("-wal")) &&
            !QFile::exists(name + QStringLiteral("-shm")))
            return name;
    }
    return {};
}

// Moves the file and its companions to aside; nothing is ever deleted. Returns the reason
// when one could not be moved.
QString keepAside(const QString& fileName, const QString& aside) {
    if (aside.isEmpty())
        return QStringLiteral("no free name beside it");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QByteArray from = QFile::encodeName(fileName + suffix);
        if (::access(from.constData(), F_OK) != 0)
            continue;
        if (::rename(from.constData(), QFile::encodeName(aside + suffix).constData()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

// SQLite opens the database and its -wal and -shm companions by name, following a link in any
// of them; a link among them is refused before SQLite opens anything.
QString linkedName(const QString& fileName) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (NoFollow::isLink(fileName + suffix))
            return NoFollow::refusal(fileName + suffix);
    return {};
}

QAtomicInteger<int> connectionCount;

} // namespace

HistoryDatabase::HistoryDatabase()
    : ConnectionName(
          QStringLiteral("netvigil-history-%1").arg(connectionCount.fetchAndAddRelaxed(1))) {}

HistoryDatabase::~HistoryDatabase() {
    close();
}

QSqlDatabase HistoryDatabase::connection() const {
    return QSqlDatabase::database(ConnectionName, false);
}

void HistoryDatabase::close() {
    if (!QSqlDatabase::contains(ConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(ConnectionName);
    Open = false;
    TargetIds.clear();
}

QString HistoryDatabase::open(const QString& fileName, QString* keptAs) {
    close();
    FileName = fileName;
    if (keptAs)
        keptAs->clear();
    bool bad = false;
    QString error = openFile(&bad);
    if (!bad)
        return error;

    close();
    const QString aside = freeAsideName(fileName);
    if (const QString why = keepAside(fileName, aside); !why.isEmpty())
        return QString::fromLatin1(HistoryTexts::kNotKept).arg(error, why);
    if (keptAs)
        *keptAs = QFileInfo(aside).fileName();
    error = openFile(&bad);
    if (!error.isEmpty())
        close();
    return error;
}

QString HistoryDatabase::openReader(const QString& fileName) {
    close();
    FileName = fileName;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return QStringLiteral("the Qt SQLite driver (libqt6sql6-sqlite) is not installed");
    if (const QString link = linkedName(fileName); !link.isEmpty())
        return link;
    if (!QFile::exists(fileName))
        return QStringLiteral("no such file");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    db.setDatabaseName(fileName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        const QString e = reason(db.lastError());
        close();
        return e;
    }
    Open = true;
    return {};
}

QString HistoryDatabase::openFile(bool* bad) {
    *bad = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return QStringLiteral("the Qt SQLite driver (libqt6sql6-sqlite) is not installed");
    // A linked file is not damaged: nothing is moved aside.
    if (const QString link = linkedName(FileName); !link.isEmpty())
        return link;
    // A new file is made owner-only, as the program's other files; SQLite gives its -wal and
    // -shm files the database file's mode.
    if (!QFile::exists(FileName)) {
        const int fd = NoFollow::open(FileName, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    db.setDatabaseName(FileName);
    if (!db.open())
        return reason(db.lastError());

    QSqlQuery q(db);
    // A new file gives back the pages pruning frees (vacuumStep): this takes effect only
    // before its first page is written, so it comes first; on an older file it does nothing.
    // WAL: one fsync per batch and readers never block the writer. FULL makes each batch
    // durable when its commit returns, so a power cut loses only the batch being collected.
    for (const char* sql : {"PRAGMA auto_vacuum=INCREMENTAL", "PRAGMA journal_mode=WAL",
                            "PRAGMA synchronous=FULL", "SELECT count(*) FROM sqlite_master"}) {
        if (!q.exec(QLatin1String(sql))) {
            *bad = damaged(q.lastError());
            return reason(q.lastError());
        }
    }
    q.finish();
    // A damaged page the lines below never read is found here, before anything is written.
    if (const QString e = check(bad); !e.isEmpty())
        return e;
    if (const QString e = migrate(bad); !e.isEmpty())
        return e;
    if (!q.exec(QStringLiteral("SELECT max(key) FROM echoes")) || !q.next()) {
        *bad = damaged(q.lastError());
        return reason(q.lastError());
    }
    LastKey = q.value(0).toLongLong();
    Open = true;
    return {};
}

QString HistoryDatabase::check(bool* bad) {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        *bad = damaged(q.lastError());
        return reason(q.lastError());
    }
    const QString result = q.value(0).toString();
    if (result == QLatin1String("ok"))
        return {};
    *bad = true;
    return result.left(200);
}

bool HistoryDatabase::sound() {
    if (!Open)
        return true;
    bool bad = false;
    check(&bad);
    return !bad;
}

int HistoryDatabase::schemaVersion() const {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QString HistoryDatabase::migrate(bool* bad) {
    QSqlDatabase db = connection();
    QSqlQuery version(db);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
        *bad = damaged(version.lastError());
        return reason(version.lastError());
    }
    const int from = version.value(0).toInt();
    version.finish();
    if (from > kSchemaVersion)
        return QStringLiteral("made by a newer Netvigil (schema %1)").arg(from);
    for (int v = from; v < kSchemaVersion; ++v) {
        if (!db.transaction())
            return reason(db.lastError());
        QSqlQuery q(db);
        for (const char* const* sql = kMigrations[v]; *sql; ++sql) {
            if (!q.exec(QLatin1String(*sql))) {
                *bad = damaged(q.lastError());
                const QString e = reason(q.lastError());
                db.rollback();
                return e;
            }
        }
        if (v == kSummariesStep) {
            QString e = SummaryMigration::run(SqliteStatement::handleOf(db));
            if (e.isEmpty() && !q.exec(QLatin1String(kDropMinutes)))
                e = reason(q.lastError());
            if (!e.isEmpty()) {
                db.rollback();
                return e;
            }
        }
        if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1)) || !db.commit()) {
            const QString e = reason(q.lastError().isValid() ? q.lastError() : db.lastError());
            db.rollback();
            return e;
        }
    }
    return {};
}

qint64 HistoryDatabase::targetId(const QString& givenTarget, QString* error) {
    // Never NULL: a row without a target must not stop the batch.
    const QString target = givenTarget.isNull() ? QStringLiteral("") : givenTarget;
    if (auto it = TargetIds.constFind(target); it != TargetIds.constEnd())
        return *it;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO targets(address) VALUES(?)"));
    q.addBindValue(target);
    if (!q.exec()) {
        *error = reason(q.lastError());
        return -1;
    }
    q.prepare(QStringLiteral("SELECT id FROM targets WHERE address = ?"));
    q.addBindValue(target);
    if (!q.exec() || !q.next()) {
        *error = q.lastError().isValid() ? reason(q.lastError()) : QStringLiteral("no target row");
        return -1;
    }
    const qint64 id = q.value(0).toLongLong();
    TargetIds.insert(target, id);
    return id;
}

QString HistoryDatabase::write(const QVector<EchoRecord>& echoes,
                               const QVector<EventRecord>& events,
                               const QVector<AlertRecord>& alerts,
                               const QVector<PathRecord>& paths) {
    WriteDamaged = false;
    if (!Open)
        return QStringLiteral("not open");
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        WriteDamaged = damaged(db.lastError());
        return reason(db.lastError());
    }
    QString error;
    const qint64 lastKey = LastKey;
    const QHash<QString, qint64> ids = TargetIds;
    auto fail = [&](const QSqlError& e) {
        // Errors met below Qt (the summaries, a target's id) leave their code on the handle.
        WriteDamaged = damaged(e) || damagedCode(sqlite3_errcode(SqliteStatement::handleOf(db)));
        error = error.isEmpty() ? reason(e) : error;
        db.rollback();
        LastKey = lastKey;
        TargetIds = ids; // ids made in the rolled-back transaction are gone
        return error;
    };

    QSqlQuery q(db);
    if (!echoes.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO echoes(key, target, status, rtt, ttl)"
                                 " VALUES(?, ?, ?, ?, ?)"));
        std::map<std::pair<qint64, qint64>, MinuteSummary> minutes; // (target, minute)
        for (const EchoRecord& e : echoes) {
            const qint64 target = targetId(e.Target, &error);
            if (target < 0)
                return fail(QSqlError());
            LastKey = std::max(EchoKey::fromMs(e.TimeMs), LastKey + 1);
            q.bindValue(0, LastKey);
            q.bindValue(1, target);
            q.bindValue(2, qint64(e.IpStatus));
            q.bindValue(3, e.Success() ? QVariant(e.RoundTripUs) : QVariant());
            q.bindValue(4, e.Success() ? QVariant(e.Ttl) : QVariant());
            if (!q.exec())
                return fail(q.lastError());
            // The minute of the row's key, as a read of the raw rows sees it.
            minutes[{target, MinuteSummary::minuteOf(EchoKey::toMs(LastKey))}].addEcho(
                e.Success(), e.RoundTripUs);
        }
        // The summaries change with the echoes, in the same transaction.
        SummaryWriter summaries(SqliteStatement::handleOf(db));
        for (const auto& [key, m] : minutes)
            if (const QString e = summaries.add(key.first, key.second, m); !e.isEmpty()) {
                error = e;
                return fail(QSqlError());
            }
    }
    if (!events.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO events(t, kind, target, reason) VALUES(?, ?, ?, ?)"));
        for (const EventRecord& e : events) {
            const qint64 target = targetId(e.Target, &error);
            if (target < 0)
                return fail(QSqlError());
            q.bindValue(0, e.TimeMs);
            q.bindValue(1, int(e.Kind));
            q.bindValue(2, target);
            q.bindValue(3, e.Reason.isEmpty() ? QVariant() : QVariant(e.Reason));
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    if (!alerts.isEmpty()) {
        q.prepare(QStringLiteral(
            "INSERT INTO alerts(t, number, sent, reason, channel) VALUES(?, ?, ?, ?, ?)"));
        for (const AlertRecord& a : alerts) {
            q.bindValue(0, a.TimeMs);
            q.bindValue(1, a.Number);
            q.bindValue(2, a.Sent ? 1 : 0);
            q.bindValue(3, a.Reason.isEmpty() ? QVariant() : QVariant(a.Reason));
            q.bindValue(4, a.Channel.isEmpty() ? QStringLiteral("mail") : a.Channel);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    if (!paths.isEmpty()) {
        QSqlQuery hop(db);
        q.prepare(QStringLiteral("INSERT INTO paths(t, target, outage, reached, changed_hop)"
                                 " VALUES(?, ?, ?, ?, ?)"));
        hop.prepare(
            QStringLiteral("INSERT INTO path_hops(path, hop, address, rtt) VALUES(?, ?, ?, ?)"));
        for (const PathRecord& p : paths) {
            const qint64 target = targetId(p.Target, &error);
            if (target < 0)
                return fail(QSqlError());
            q.bindValue(0, p.TimeMs);
            q.bindValue(1, target);
            q.bindValue(2, p.Outage ? 1 : 0);
            q.bindValue(3, p.Reached ? 1 : 0);
            q.bindValue(4, p.ChangedAtHop > 0 ? QVariant(p.ChangedAtHop) : QVariant());
            if (!q.exec())
                return fail(q.lastError());
            const qint64 id = q.lastInsertId().toLongLong();
            for (int n = 0; n < p.Hops.size(); ++n) {
                const PathHopRecord& h = p.Hops[n];
                hop.bindValue(0, id);
                hop.bindValue(1, n + 1);
                hop.bindValue(2, h.Address.isEmpty() ? QVariant() : QVariant(h.Address));
                hop.bindValue(3, h.RoundTripUs >= 0 ? QVariant(qint64(h.RoundTripUs)) : QVariant());
                if (!hop.exec())
                    return fail(hop.lastError());
            }
        }
        hop.finish();
    }
    q.finish();
    if (!db.commit())
        return fail(db.lastError());
    return {};
}

std::optional<PathRecord> HistoryDatabase::lastPath(const QString& target, bool outage) const {
    if (!Open)
        return std::nullopt;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT p.t FROM paths p JOIN targets g ON g.id = p.target"
                             " WHERE g.address = ? AND p.outage = ? ORDER BY p.t DESC LIMIT 1"));
    q.addBindValue(target);
    q.addBindValue(outage ? 1 : 0);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const qint64 t = q.value(0).toLongLong();
    q.finish();
    for (const PathRecord& p : paths(target, t, 16))
        if (p.TimeMs == t && p.Outage == outage)
            return p;
    return std::nullopt;
}

QVector<PathRecord> HistoryDatabase::paths(const QString& target, qint64 fromMs, int limit) const {
    QVector<PathRecord> found;
    if (!Open)
        return found;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT p.id, p.t, p.outage, p.reached, p.changed_hop FROM paths p"
                             " JOIN targets g ON g.id = p.target WHERE g.address = ? AND p.t >= ?"
                             " ORDER BY p.t, p.id LIMIT ?"));
    q.addBindValue(target);
    q.addBindValue(fromMs);
    q.addBindValue(limit);
    if (!q.exec())
        return found;
    QSqlQuery hops(connection());
    hops.prepare(QStringLiteral("SELECT hop, address, rtt FROM path_hops WHERE path = ?"
                                " ORDER BY hop"));
    while (q.next()) {
        PathRecord p;
        p.TimeMs = q.value(1).toLongLong();
        p.Target = target;
        p.Outage = q.value(2).toInt() != 0;
        p.Reached = q.value(3).toInt() != 0;
        p.ChangedAtHop = q.value(4).isNull() ? 0 : q.value(4).toInt();
        hops.bindValue(0, q.value(0));
        if (hops.exec())
            while (hops.next()) {
                // Hops come numbered from 1, without gaps.
                PathHopRecord h;
                h.Address = hops.value(1).toString();
                h.RoundTripUs = hops.value(2).isNull() ? -1 : hops.value(2).toLongLong();
                p.Hops.append(h);
            }
        found.append(p);
    }
    return found;
}

QString HistoryDatabase::prune(qint64 beforeMs) {
    bool more = true;
    while (more)
        if (const QString e = pruneStep(beforeMs, 1 << 30, &more); !e.isEmpty())
            return e;
    return {};
}

QString HistoryDatabase::pruneStep(qint64 beforeMs, int maxRows, bool* more) {
    *more = false;
    if (!Open)
        return QStringLiteral("not open");
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("DELETE FROM echoes WHERE key IN"
                             " (SELECT key FROM echoes WHERE key < ? ORDER BY key LIMIT ?)"));
    q.addBindValue(EchoKey::fromMs(beforeMs));
    q.addBindValue(maxRows);
    if (!q.exec())
        return reason(q.lastError());
    const int echoes = q.numRowsAffected();
    q.prepare(QStringLiteral("DELETE FROM alerts WHERE id IN"
                             " (SELECT id FROM alerts WHERE t < ? ORDER BY t LIMIT ?)"));
    q.addBindValue(beforeMs);
    q.addBindValue(maxRows);
    if (!q.exec())
        return reason(q.lastError());
    *more = echoes >= maxRows || q.numRowsAffected() >= maxRows;
    return {};
}

QString HistoryDatabase::pruneTargetsStep(const QStringList& targets, qint64 beforeMs, int maxRows,
                                          bool* more) {
    *more = false;
    if (!Open)
        return QStringLiteral("not open");
    int left = maxRows;
    QSqlQuery q(connection());
    for (const QString& target : targets) {
        // Through the (target, key) index: one target's old rows, not a walk of the others'.
        q.prepare(QStringLiteral(
            "DELETE FROM echoes WHERE key IN (SELECT key FROM echoes WHERE target ="
            " (SELECT id FROM targets WHERE address = ?) AND key < ? ORDER BY key LIMIT ?)"));
        q.addBindValue(target);
        q.addBindValue(EchoKey::fromMs(beforeMs));
        q.addBindValue(left);
        if (!q.exec())
            return reason(q.lastError());
        left -= q.numRowsAffected();
        if (left <= 0) {
            *more = true;
            return {};
        }
    }
    return {};
}

QString HistoryDatabase::trimStep(int maxRows, qint64* oldestMs) {
    *oldestMs = 0;
    if (!Open)
        return QStringLiteral("not open");
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("DELETE FROM echoes WHERE key IN"
                             " (SELECT key FROM echoes ORDER BY key LIMIT ?)"));
    q.addBindValue(maxRows);
    if (!q.exec())
        return reason(q.lastError());
    if (!q.exec(QStringLiteral("SELECT min(key) FROM echoes")) || !q.next())
        return reason(q.lastError());
    *oldestMs = EchoKey::toMs(q.value(0).toLongLong());
    return {};
}

QString HistoryDatabase::foldStep(qint64 beforeMs, int maxRows, FoldCursor* cursor, bool* more) {
    *more = false;
    if (!Open)
        return QStringLiteral("not open");
    constexpr qint64 kPerHour = 60;
    const qint64 beforeMinute = MinuteSummary::minuteOf(beforeMs) / kPerHour * kPerHour;
    QSqlDatabase db = connection();
    sqlite3* h = SqliteStatement::handleOf(db);
    // The hours to fold: those holding more than their first minute's row.
    std::vector<std::pair<qint64, qint64>> hours; // (target, hour)
    {
        SqliteStatement rows(h, "SELECT target, minute FROM summaries"
                                " WHERE (target, minute) > (?1, ?2) AND minute < ?3"
                                " ORDER BY target, minute LIMIT ?4");
        if (!rows)
            return rows.error();
        sqlite3_stmt* q = rows.get();
        sqlite3_bind_int64(q, 1, cursor->Target);
        sqlite3_bind_int64(q, 2, cursor->Minute);
        sqlite3_bind_int64(q, 3, beforeMinute);
        sqlite3_bind_int(q, 4, maxRows);
        int read = 0, step = SQLITE_ROW;
        while ((step = sqlite3_step(q)) == SQLITE_ROW) {
            ++read;
            const qint64 target = sqlite3_column_int64(q, 0);
            const qint64 minute = sqlite3_column_int64(q, 1);
            const std::pair<qint64, qint64> hour{target, minute / kPerHour};
            if (minute % kPerHour == 0) {
                *cursor = {target, minute}; // folded already, unless other minutes follow
                continue;
            }
            hours.push_back(hour);
            // The rest of this hour is folded with it.
            *cursor = {target, (minute / kPerHour + 1) * kPerHour - 1};
        }
        if (step != SQLITE_DONE)
            return rows.error();
        *more = read >= maxRows;
    }
    if (hours.empty())
        return {};
    if (!db.transaction())
        return reason(db.lastError());
    SummaryWriter summaries(h);
    for (const auto& [target, hour] : hours)
        if (const QString e = summaries.foldHour(target, hour); !e.isEmpty()) {
            db.rollback();
            return e;
        }
    if (!db.commit())
        return reason(db.lastError());
    return {};
}

QString HistoryDatabase::checkpoint() {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return reason(q.lastError());
    return {};
}

qint64 HistoryDatabase::liveBytes() const {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("SELECT (page_count - freelist_count) * page_size"
                               " FROM pragma_page_count, pragma_freelist_count,"
                               " pragma_page_size")) ||
        !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 HistoryDatabase::fileBytes(const QString& fileName) {
    return QFileInfo(fileName).size() + QFileInfo(fileName + QStringLiteral("-wal")).size();
}

qint64 HistoryDatabase::freePages() const {
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("PRAGMA freelist_count")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

QString HistoryDatabase::vacuumStep(int maxPages, bool* more, bool force) {
    *more = false;
    if (!Open)
        return QStringLiteral("not open");
    QSqlQuery q(connection());
    auto pragma = [&](const QString& sql) -> qint64 {
        if (!q.exec(sql) || !q.next())
            return -1;
        const qint64 v = q.value(0).toLongLong();
        q.finish();
        return v;
    };
    const qint64 free = pragma(QStringLiteral("PRAGMA freelist_count"));
    if (free < 0)
        return reason(q.lastError());
    if (free == 0)
        return {};
    constexpr qint64 kIncremental = 2;
    if (pragma(QStringLiteral("PRAGMA auto_vacuum")) != kIncremental) {
        const qint64 pages = pragma(QStringLiteral("PRAGMA page_count"));
        if (!force && free * 4 < pages)
            return {}; // reused by new rows; not worth a rebuild
        if (!q.exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL")) ||
            !q.exec(QStringLiteral("VACUUM")))
            return reason(q.lastError());
    } else {
        // It frees one page per step and has no columns, so Qt steps it once: stepped here
        // to its end through SQLite's own API.
        q.finish();
        const QByteArray sql =
            QByteArrayLiteral("PRAGMA incremental_vacuum(") + QByteArray::number(maxPages) + ')';
        SqliteStatement vacuum(SqliteStatement::handleOf(connection()), sql.constData());
        if (!vacuum)
            return vacuum.error();
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(vacuum.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            return vacuum.error();
    }
    q.finish();
    const qint64 left = pragma(QStringLiteral("PRAGMA freelist_count"));
    *more = left > 0;
    // In WAL mode the file shrinks at a checkpoint: once the pages are all given back.
    if (!*more && !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return reason(q.lastError());
    return {};
}
