#include "history/HistoryDatabase.h"

#include "history/HistoryTexts.h"

#include <QAtomicInteger>
#include <QFile>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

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
    // Round trips in microseconds; the rows kept from version 1 held whole milliseconds.
    {
        "UPDATE echoes SET rtt = rtt * 1000 WHERE rtt IS NOT NULL",
        "UPDATE minutes SET rtt_min = rtt_min * 1000, rtt_max = rtt_max * 1000,"
        " rtt_sum = rtt_sum * 1000, rtt_sum2 = rtt_sum2 * 1000000",
        nullptr,
    },
};
static_assert(std::size(kMigrations) == HistoryDatabase::kSchemaVersion);

// SQLite's primary result codes for a file that is not a sound database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool damaged(const QSqlError& e) {
    const int code = e.nativeErrorCode().toInt() & 0xFF;
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

QString reason(const QSqlError& e) {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// Moves a file out of the way, replacing an older one of that name.
void keepAside(const QString& from, const QString& to) {
    if (!QFile::exists(from))
        return;
    QFile::remove(to);
    if (!QFile::rename(from, to))
        QFile::remove(from);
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

QString HistoryDatabase::open(const QString& fileName, bool* keptAside) {
    close();
    FileName = fileName;
    if (keptAside)
        *keptAside = false;
    bool bad = false;
    QString error = openFile(&bad);
    if (!bad)
        return error;

    close();
    const QString aside = fileName + QLatin1String(HistoryTexts::kDamagedSuffix);
    keepAside(fileName, aside);
    keepAside(fileName + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    keepAside(fileName + QStringLiteral("-shm"), aside + QStringLiteral("-shm"));
    if (keptAside)
        *keptAside = true;
    error = openFile(&bad);
    if (!error.isEmpty())
        close();
    return error;
}

QString HistoryDatabase::openFile(bool* bad) {
    *bad = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return QStringLiteral("the Qt SQLite driver (libqt6sql6-sqlite) is not installed");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    db.setDatabaseName(FileName);
    if (!db.open())
        return reason(db.lastError());

    QSqlQuery q(db);
    // WAL: one fsync per batch and readers never block the writer. FULL makes each batch
    // durable when its commit returns, so a power cut loses only the batch being collected.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                            "SELECT count(*) FROM sqlite_master"}) {
        if (!q.exec(QLatin1String(sql))) {
            *bad = damaged(q.lastError());
            return reason(q.lastError());
        }
    }
    q.finish();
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

namespace {

qint64 minuteOf(qint64 ms) {
    const qint64 m = ms / HistoryDatabase::kMinuteMs;
    return ms < 0 && ms % HistoryDatabase::kMinuteMs ? m - 1 : m;
}

struct Minute {
    qint64 Sent = 0, Received = 0, Sum = 0, Sum2 = 0;
    qint64 Min = -1, Max = -1;
};

} // namespace

QString HistoryDatabase::write(const QVector<EchoRecord>& echoes,
                               const QVector<EventRecord>& events,
                               const QVector<AlertRecord>& alerts) {
    if (!Open)
        return QStringLiteral("not open");
    QSqlDatabase db = connection();
    if (!db.transaction())
        return reason(db.lastError());
    QString error;
    const qint64 lastKey = LastKey;
    const QHash<QString, qint64> ids = TargetIds;
    auto fail = [&](const QSqlError& e) {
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
        QMap<qint64, Minute> minutes;
        for (const EchoRecord& e : echoes) {
            const qint64 target = targetId(e.Target, &error);
            if (target < 0)
                return fail(QSqlError());
            LastKey = std::max(e.TimeMs * kKeyScale, LastKey + 1);
            q.bindValue(0, LastKey);
            q.bindValue(1, target);
            q.bindValue(2, qint64(e.IpStatus));
            q.bindValue(3, e.Success() ? QVariant(e.RoundTripUs) : QVariant());
            q.bindValue(4, e.Success() ? QVariant(e.Ttl) : QVariant());
            if (!q.exec())
                return fail(q.lastError());
            Minute& m = minutes[minuteOf(e.TimeMs)];
            ++m.Sent;
            if (e.Success()) {
                const qint64 rtt = e.RoundTripUs;
                ++m.Received;
                m.Sum += rtt;
                m.Sum2 += rtt * rtt;
                m.Min = m.Min < 0 ? rtt : std::min(m.Min, rtt);
                m.Max = std::max(m.Max, rtt);
            }
        }
        q.prepare(QStringLiteral(
            "INSERT INTO minutes VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(minute) DO UPDATE SET"
            " sent = sent + excluded.sent, received = received + excluded.received,"
            " rtt_min = CASE WHEN rtt_min IS NULL OR excluded.rtt_min < rtt_min"
            "   THEN excluded.rtt_min ELSE rtt_min END,"
            " rtt_max = CASE WHEN rtt_max IS NULL OR excluded.rtt_max > rtt_max"
            "   THEN excluded.rtt_max ELSE rtt_max END,"
            " rtt_sum = rtt_sum + excluded.rtt_sum, rtt_sum2 = rtt_sum2 + excluded.rtt_sum2"));
        for (auto it = minutes.cbegin(); it != minutes.cend(); ++it) {
            const Minute& m = *it;
            q.bindValue(0, it.key());
            q.bindValue(1, m.Sent);
            q.bindValue(2, m.Received);
            q.bindValue(3, m.Min < 0 ? QVariant() : QVariant(m.Min));
            q.bindValue(4, m.Max < 0 ? QVariant() : QVariant(m.Max));
            q.bindValue(5, m.Sum);
            q.bindValue(6, m.Sum2);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    if (!events.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO events(t, kind, target) VALUES(?, ?, ?)"));
        for (const EventRecord& e : events) {
            const qint64 target = targetId(e.Target, &error);
            if (target < 0)
                return fail(QSqlError());
            q.bindValue(0, e.TimeMs);
            q.bindValue(1, int(e.Kind));
            q.bindValue(2, target);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    if (!alerts.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO alerts(t, number, sent) VALUES(?, ?, ?)"));
        for (const AlertRecord& a : alerts) {
            q.bindValue(0, a.TimeMs);
            q.bindValue(1, a.Number);
            q.bindValue(2, a.Sent ? 1 : 0);
            if (!q.exec())
                return fail(q.lastError());
        }
    }
    q.finish();
    if (!db.commit())
        return fail(db.lastError());
    return {};
}

QString HistoryDatabase::prune(qint64 beforeMs) {
    if (!Open)
        return QStringLiteral("not open");
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("DELETE FROM echoes WHERE key < ?"));
    q.addBindValue(beforeMs * kKeyScale);
    if (!q.exec())
        return reason(q.lastError());
    q.prepare(QStringLiteral("DELETE FROM alerts WHERE t < ?"));
    q.addBindValue(beforeMs);
    if (!q.exec())
        return reason(q.lastError());
    return {};
}
