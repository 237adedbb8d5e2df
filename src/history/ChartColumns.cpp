#include "history/ChartColumns.h"

#include "history/HistoryDatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <vector>

namespace {

// Gaps enough to tell the usual interval between echoes.
constexpr size_t kIntervalSamples = 4096;

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

// The p-quantile (0..1) of v, interpolated between its neighbours; v is reordered.
double quantile(std::vector<qint64>& v, double p) {
    const double pos = p * double(v.size() - 1);
    const size_t lo = size_t(pos);
    std::nth_element(v.begin(), v.begin() + qint64(lo), v.end());
    const double low = double(v[lo]);
    const double frac = pos - double(lo);
    if (frac <= 0 || lo + 1 >= v.size())
        return low;
    const double high = double(*std::min_element(v.begin() + qint64(lo) + 1, v.end()));
    return low + (high - low) * frac;
}

// Fills c's round-trip figures from its replies' round trips (us); rtts is reordered.
void summarise(ChartColumn& c, std::vector<qint64>& rtts) {
    if (rtts.empty())
        return;
    const auto [mn, mx] = std::minmax_element(rtts.begin(), rtts.end());
    c.MinMs = double(*mn) / 1000.0;
    c.MaxMs = double(*mx) / 1000.0;
    c.MedianMs = quantile(rtts, 0.5) / 1000.0;
    c.LowMs = quantile(rtts, 0.1) / 1000.0;
    c.HighMs = quantile(rtts, 0.9) / 1000.0;
}

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &S, nullptr) != SQLITE_OK)
            S = nullptr;
    }
    ~Statement() { sqlite3_finalize(S); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return S; }

private:
    sqlite3_stmt* S = nullptr;
};

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

ChartColumns ChartColumns::load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                qint64 toMs, int maxColumns, QString* error) {
    return load(db, target, fromMs, toMs, maxColumns, 0, error);
}

ChartColumns ChartColumns::load(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                qint64 toMs, int maxColumns, qint64 spanMs, QString* error) {
    ChartColumns c;
    c.Target = target;
    c.FromMs = fromMs;
    c.ToMs = std::max(toMs, fromMs + 1);
    c.SpanMs = std::max(spanMs, c.ToMs - c.FromMs);
    const qint64 n = std::max(maxColumns, 1);
    c.ColumnMs = std::max<qint64>(1, (c.SpanMs + n - 1) / n);
    c.Columns.resize(qsizetype((c.SpanMs + c.ColumnMs - 1) / c.ColumnMs));
    c.EchoesKept = true;
    c.read(db, c.FromMs, c.ToMs, error);
    return c;
}

bool ChartColumns::advance(const QSqlDatabase& db, qint64 toMs, QString* error) {
    if (toMs <= ToMs)
        return true;
    // The column the old end lay in is read again.
    const qint64 again = FromMs + std::max<qint64>(0, (ToMs - 1 - FromMs) / ColumnMs) * ColumnMs;
    // Whole columns drop off the start, so the others keep their edges.
    const qint64 drop = std::clamp<qint64>((toMs - SpanMs - FromMs) / ColumnMs, 0, Columns.size());
    Columns.remove(0, qsizetype(drop));
    FromMs += drop * ColumnMs;
    ToMs = toMs;
    if (EchoesKept) {
        const auto first =
            std::lower_bound(Echoes.begin(), Echoes.end(), FromMs,
                             [](const ChartEcho& e, qint64 ms) { return e.TimeMs < ms; });
        Echoes.erase(Echoes.begin(), first);
    }
    return read(db, std::max(again, FromMs), ToMs, error);
}

bool ChartColumns::read(const QSqlDatabase& db, qint64 fromMs, qint64 toMs, QString* error) {
    const qint64 count = (toMs - FromMs + ColumnMs - 1) / ColumnMs;
    const qint64 first = (fromMs - FromMs) / ColumnMs;
    Columns.resize(qsizetype(std::max({count, first, qint64(Columns.size())})));
    for (qint64 i = first; i < Columns.size(); ++i)
        Columns[i] = ChartColumn{FromMs + i * ColumnMs};
    if (EchoesKept) {
        const auto from =
            std::lower_bound(Echoes.begin(), Echoes.end(), fromMs,
                             [](const ChartEcho& e, qint64 ms) { return e.TimeMs < ms; });
        Echoes.erase(from, Echoes.end());
    }

    sqlite3* h = handleOf(db);
    if (!h) {
        setError(error, QStringLiteral("the history is not open"));
        return false;
    }
    Statement targetQuery(h, "SELECT id FROM targets WHERE address = ?1");
    if (!targetQuery.get()) {
        setError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    const QByteArray address = Target.toUtf8();
    sqlite3_bind_text(targetQuery.get(), 1, address.constData(), int(address.size()),
                      SQLITE_STATIC);
    const int found = sqlite3_step(targetQuery.get());
    if (found == SQLITE_DONE)
        return true; // no echoes of it
    if (found != SQLITE_ROW) {
        setError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    const sqlite3_int64 targetId = sqlite3_column_int64(targetQuery.get(), 0);

    // The rows come in time order (the key is the time), so each column is complete when the
    // next one starts.
    Statement rows(h, "SELECT key, status, rtt FROM echoes"
                      " WHERE key >= ?1 AND key < ?2 AND target = ?3");
    if (!rows.get()) {
        setError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    sqlite3_stmt* s = rows.get();
    sqlite3_bind_int64(s, 1, EchoKey::fromMs(fromMs));
    sqlite3_bind_int64(s, 2, EchoKey::fromMs(toMs));
    sqlite3_bind_int64(s, 3, targetId);

    std::vector<qint64> rtts;
    std::vector<qint64> gaps;
    qint64 current = -1;
    qint64 previousMs = -1;
    auto close = [&] {
        if (current >= 0)
            summarise(Columns[current], rtts);
        rtts.clear();
    };
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        const qint64 ms = EchoKey::toMs(sqlite3_column_int64(s, 0));
        const bool replied = sqlite3_column_int64(s, 1) == EchoRecord::kSuccessStatus;
        const qint64 rtt = sqlite3_column_int64(s, 2);
        const qint64 index = (ms - FromMs) / ColumnMs;
        if (index >= Columns.size())
            break;
        if (index != current) {
            close();
            current = index;
            Columns[index].FirstMs = ms;
        }
        ChartColumn& c = Columns[index];
        ++c.Echoes;
        c.LastMs = ms;
        if (replied)
            rtts.push_back(rtt);
        else
            ++c.Lost;
        if (EchoesKept) {
            if (Echoes.size() < kMaxKeptEchoes) {
                Echoes.append({ms, double(rtt) / 1000.0, replied});
            } else {
                Echoes.clear();
                Echoes.squeeze();
                EchoesKept = false;
            }
        }
        if (previousMs >= 0 && gaps.size() < kIntervalSamples)
            gaps.push_back(ms - previousMs);
        previousMs = ms;
    }
    close();
    if (step != SQLITE_DONE && step != SQLITE_ROW) {
        setError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    if (IntervalMs == 0 && !gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + qint64(gaps.size() / 2), gaps.end());
        IntervalMs = gaps[gaps.size() / 2];
    }
    return true;
}

int ChartColumns::columnAt(qint64 ms) const {
    if (ms < FromMs || ms >= endMs())
        return -1;
    return int((ms - FromMs) / ColumnMs);
}

bool ChartColumns::joined(int a, int b) const {
    if (a < 0 || b >= Columns.size() || a >= b || !Columns[a].replied() || !Columns[b].replied())
        return false;
    if (b == a + 1)
        return true;
    for (int i = a + 1; i < b; ++i)
        if (Columns[i].Echoes > 0)
            return false;
    // Beyond a few intervals without an echo, monitoring paused: no line across it.
    const qint64 gap = Columns[b].FirstMs - Columns[a].LastMs;
    return IntervalMs > 0 && gap <= IntervalMs * 5 / 2;
}

const ChartEcho* ChartColumns::nearestEcho(qint64 ms) const {
    if (!EchoesKept || Echoes.isEmpty())
        return nullptr;
    const auto after = std::lower_bound(Echoes.begin(), Echoes.end(), ms,
                                        [](const ChartEcho& e, qint64 t) { return e.TimeMs < t; });
    if (after == Echoes.begin())
        return &*after;
    if (after == Echoes.end())
        return &Echoes.last();
    const auto before = after - 1;
    return ms - before->TimeMs <= after->TimeMs - ms ? &*before : &*after;
}

QString ChartColumns::latestTarget(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT address FROM targets WHERE id ="
                               " (SELECT target FROM echoes ORDER BY key DESC LIMIT 1)"))) {
        setError(error, q.lastError().text());
        return {};
    }
    return q.next() ? q.value(0).toString() : QString();
}

QStringList ChartColumns::targets(const QSqlDatabase& db, QString* error) {
    QStringList list;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT address FROM targets WHERE address != ''"
                               " ORDER BY address"))) {
        setError(error, q.lastError().text());
        return list;
    }
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

qint64 ChartColumns::firstEchoMs(const QSqlDatabase& db, const QString& target, QString* error) {
    QSqlQuery q(db);
    // In key order the first match is the oldest: no need to look at every row.
    q.prepare(QStringLiteral("SELECT key FROM echoes WHERE target ="
                             " (SELECT id FROM targets WHERE address = ?) ORDER BY key LIMIT 1"));
    q.addBindValue(target);
    if (!q.exec()) {
        setError(error, q.lastError().text());
        return -1;
    }
    return q.next() ? EchoKey::toMs(q.value(0).toLongLong()) : -1;
}
