/*
 * Builds the status page's answers from a copied monitor state and from queries on the history's
 * SQLite file. A request's snapshot is taken on the caller's thread, queued to a worker, and set
 * on the source before the endpoints ask it anything. Whatever reads the history calls usable()
 * first, which reopens the connection when the snapshot names another file and drops the chart
 * cache with it. The source is made at the first request, so its connection belongs to the
 * worker's thread, as Qt requires.
 */
#include "monitor/HistoryStatusSource.h"

#include "history/ChartAxis.h"
#include "history/ChartColumns.h"
#include "history/HistoryLookup.h"
#include "history/HistoryRecorder.h"
#include "history/LinkPeriods.h"
#include "history/LinkStatistics.h"
#include "metrics/LinkStateView.h"
#include "metrics/StatusEndpoints.h"
#include "monitor/MonitorTexts.h"
#include "platform/Clock.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QTimeZone>
#include <algorithm>

namespace {

// Every target's chart of one range (up to 100 targets), or 20 targets' of every range.
constexpr int kMaxCachedCharts = 128;
// A read that meets the writer's checkpoint waits this long before it gives up.
constexpr char kReadOnlyOptions[] = "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000";

QAtomicInteger<int> readerCount; // only for unique connection names

} // namespace

// Without an available history FileName stays empty, which is how usable() later knows that there
// is nothing to open.
StatusSnapshot StatusSnapshot::of(const LinkStateView& state, HistoryRecorder* history) {
    StatusSnapshot s;
    s.Targets = state.targets();
    s.Uplink = state.uplink();
    if (history && history->available()) {
        s.RunningSince = history->sessionStartMs();
        s.FileName = history->database().fileName();
    }
    return s;
}

HistoryStatusSource::HistoryStatusSource()
    : ConnectionName(QStringLiteral("netvigil-status-%1").arg(readerCount.fetchAndAddRelaxed(1))) {}

HistoryStatusSource::~HistoryStatusSource() {
    closeDatabase();
}

// The cached columns go with the connection, since they were read from the file being closed.
void HistoryStatusSource::closeDatabase() {
    if (!QSqlDatabase::contains(ConnectionName))
        return;
    // The false keeps Qt from opening the connection merely to close it. The handle is a
    // temporary, gone before removeDatabase(), which wants no handle still in use.
    QSqlDatabase::database(ConnectionName, false).close();
    QSqlDatabase::removeDatabase(ConnectionName);
    OpenedFile.clear();
    Columns.clear();
}

bool HistoryStatusSource::usable(QString* why) {
    if (Now.FileName.isEmpty()) {
        *why = MonitorTexts::StatusHistoryOff;
        return false;
    }
    // The same file keeps its open connection and its cached charts from one request to the next.
    if (OpenedFile == Now.FileName)
        return true;
    closeDatabase();
    {
        // The handle lives in an inner scope, so only the registered connection remains; later
        // reads look it up by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
        db.setConnectOptions(QLatin1String(kReadOnlyOptions));
        db.setDatabaseName(Now.FileName);
        if (!db.open()) {
            *why = db.lastError().text();
            // The handle lets go of the connection before closeDatabase() removes it. OpenedFile
            // stays empty, so the next request tries to open the file again.
            db = QSqlDatabase();
            closeDatabase();
            return false;
        }
    }
    OpenedFile = Now.FileName;
    return true;
}

StatusReport HistoryStatusSource::report(const Ask& ask) {
    StatusReport r;
    // Read once, so that all windows and charts of one report are asked for up to the same
    // instant.
    r.NowMs = Clock::current().nowMs();
    r.Uplink = Now.Uplink;
    const QVector<TargetStatus>& targets = Now.Targets;
    // A request for the state alone never touches the database, so a missing history is no problem
    // to report then.
    const bool withHistory = !ask.WindowsMs.isEmpty() || ask.ChartMs > 0 || ask.Events > 0;
    if (withHistory && !usable(&r.Problem)) {
        // Each target still gets one blank entry per window asked for, so the windows keep
        // matching the request by position.
        for (const TargetStatus& t : targets)
            r.Targets.append({t, QVector<WindowFigures>(ask.WindowsMs.size()), {}});
        return r;
    }
    const QSqlDatabase db =
        withHistory ? QSqlDatabase::database(ConnectionName, false) : QSqlDatabase();
    const std::optional<qint64> running = withHistory ? Now.RunningSince : std::nullopt;

    // Each target's own figures: its echoes, its outages, the sessions that watched it.
    for (const TargetStatus& t : targets) {
        QVector<WindowFigures> windows;
        for (const qint64 length : ask.WindowsMs) {
            const LinkStatistics s = LinkStatistics::compute(db, t.Host, r.NowMs - length,
                                                             r.NowMs + 1, r.NowMs, running);
            WindowFigures f;
            f.LengthMs = length;
            f.Sent = s.Sent;
            // With nothing sent there is no loss to speak of, so the figure keeps its default
            // instead of showing a computed one.
            if (s.Sent > 0)
                f.LossPercent = s.LossPercent;
            f.AvailabilityPercent = s.AvailabilityPercent;
            if (s.DegradedMs > 0)
                f.DegradedPercent = s.DegradedPercent;
            windows.append(f);
        }
        PageChart chartOfTarget;
        if (ask.ChartMs > 0 && ask.ChartColumns > 0)
            chartOfTarget = chart(db, t.Host, r.NowMs - ask.ChartMs, r.NowMs, ask.ChartColumns,
                                  LinkPeriods::load(db, t.Host, r.NowMs, running));
        r.Targets.append({t, windows, chartOfTarget});
    }

    if (ask.Events > 0)
        for (const EventRecord& e : HistoryLookup::recentEvents(db, ask.Events)) {
            StatusEvent s;
            s.TimeMs = e.TimeMs;
            s.Host = e.Target;
            switch (e.Kind) {
            case LinkEvent::SessionStarted:
                s.What = StatusEvent::Kind::SessionStarted;
                break;
            case LinkEvent::SessionStopped:
                s.What = StatusEvent::Kind::SessionStopped;
                break;
            case LinkEvent::LinkDown:
                s.What = StatusEvent::Kind::LinkDown;
                break;
            case LinkEvent::LinkUp:
                s.What = StatusEvent::Kind::LinkUp;
                break;
            case LinkEvent::UplinkDown:
                s.What = StatusEvent::Kind::UplinkDown;
                break;
            case LinkEvent::UplinkUp:
                s.What = StatusEvent::Kind::UplinkUp;
                break;
            case LinkEvent::LinkDegraded:
                s.What = StatusEvent::Kind::LinkDegraded;
                break;
            case LinkEvent::LinkHealthy:
                s.What = StatusEvent::Kind::LinkHealthy;
                break;
            }
            r.Events.append(s);
        }
    return r;
}

// Takes a target's columns from the cache or the history and turns them into the page's chart,
// with ticks and outage periods cut to the span that the columns cover.
PageChart HistoryStatusSource::chart(const QSqlDatabase& db, const QString& target, qint64 fromMs,
                                     qint64 toMs, int columns, const LinkPeriods& periods) {
    // The same columns and axis steps as the Statistics window's chart, times in UTC.
    const QPair<QString, qint64> key(target, toMs - fromMs);
    // The key holds the length of the range, not its ends, so a later request finds the same
    // entry: 1000 to 4000 and 2000 to 5000 both give 3000.
    auto cached = Columns.find(key);
    // The entry is reused only if time has not gone back and advance() succeeds; otherwise the
    // insert below replaces it with a fresh load.
    if (cached != Columns.end() && toMs >= cached->ToMs && cached->advance(db, toMs)) {
        // slid forward
    } else {
        // Clearing leaves the iterator from find() invalid, which is harmless only because the
        // insert sets it again.
        if (Columns.size() > kMaxCachedCharts)
            Columns.clear();
        cached = Columns.insert(key, ChartColumns::load(db, target, fromMs, toMs, columns));
    }
    const ChartColumns& data = *cached;
    PageChart c;
    // The bounds come from the columns and not from the arguments, so that ticks and periods share
    // the columns' own scale.
    c.FromMs = data.FromMs;
    c.ToMs = data.endMs();
    c.Columns.resize(data.Columns.size());
    double top = 0;
    int lastReplied = -1;
    for (int i = 0; i < data.Columns.size(); ++i) {
        const ChartColumn& d = data.Columns[i];
        PageChartColumn& p = c.Columns[i];
        p.Sent = d.Echoes;
        p.Lost = d.Lost;
        // A column without replies keeps its counts but gets no round trips, and does not become
        // the one that the next is joined to.
        if (!d.replied())
            continue;
        p.MinMs = d.MinMs;
        p.LowMs = d.LowMs;
        p.MedianMs = d.MedianMs;
        p.HighMs = d.HighMs;
        p.MaxMs = d.MaxMs;
        // The test is against the last column that had replies, which need not be the neighbour:
        // with replies only in 3 and 6, column 6 is tested against 3.
        p.JoinedToPrevious = lastReplied >= 0 && data.joined(lastReplied, i);
        lastReplied = i;
        top = std::max(top, d.MaxMs);
    }
    for (const ChartTick& t : ChartAxis::values(top, 5))
        c.RoundTripTicks.append({t.Value, t.Label});
    for (const ChartTick& t : ChartAxis::times(c.FromMs, c.ToMs, 7, QTimeZone::utc()))
        c.TimeTicks.append(
            {t.Value, t.Date.isEmpty() ? t.Label : t.Date + QLatin1Char(' ') + t.Label});
    for (const LinkPeriods::Period& p : LinkPeriods::clip(periods.Downs, c.FromMs, c.ToMs))
        c.Downs.append({p.FromMs, p.ToMs});
    for (const LinkPeriods::Period& p : LinkPeriods::clip(periods.Degradeds, c.FromMs, c.ToMs))
        c.Degradeds.append({p.FromMs, p.ToMs});
    return c;
}

std::optional<qint64> HistoryStatusSource::dataStartMs() {
    QString why;
    if (!usable(&why))
        return std::nullopt;
    // A running session's start is given without a query; only when none runs is the oldest echo
    // looked up.
    if (Now.RunningSince)
        return Now.RunningSince;
    return HistoryLookup::oldestEchoMs(QSqlDatabase::database(ConnectionName, false));
}

bool HistoryStatusSource::echoes(const QString& target, qint64 fromMs, qint64 toMs, int maxRows,
                                 QVector<EchoRow>* rows, QString* error) {
    if (!usable(error))
        return false;
    QString problem;
    // One row more than maxRows is asked for, so the caller can tell a full result from a cut one:
    // with a limit of 100, a 101st row means there is more.
    const QVector<EchoRecord> found = HistoryLookup::echoes(
        QSqlDatabase::database(ConnectionName, false), target, fromMs, toMs, maxRows + 1, &problem);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // Cleared only after the query succeeded; on failure the caller's rows stay as they were.
    rows->clear();
    rows->reserve(found.size());
    for (const EchoRecord& e : found)
        rows->append({e.TimeMs, e.Success(), double(e.RoundTripUs) / 1000.0, e.Ttl});
    return true;
}

bool HistoryStatusSource::summaries(const QString& target, qint64 fromMs, qint64 toMs,
                                    int spanMinutes, int maxRows, QVector<SummaryRow>* rows,
                                    QString* error) {
    if (!usable(error))
        return false;
    QString problem;
    const QVector<SummarySpan> found =
        HistoryLookup::summaries(QSqlDatabase::database(ConnectionName, false), target, fromMs,
                                 toMs, spanMinutes, maxRows + 1, &problem);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    rows->clear();
    rows->reserve(found.size());
    // Microseconds become milliseconds, 12500 giving 12.5, and a missing value stays missing
    // rather than turning into 0.
    auto ms = [](const std::optional<qint64>& us) {
        return us ? std::optional<double>(double(*us) / 1000.0) : std::nullopt;
    };
    for (const SummarySpan& s : found) {
        SummaryRow r{s.StartMs, s.Sent, s.Received, ms(s.MinUs), std::nullopt, ms(s.MaxUs)};
        // The average is over replies, not echoes sent: a SumUs of 30000 over 3 received gives 10
        // ms. A span without replies has no average, which also avoids dividing by zero.
        if (s.Received > 0)
            r.AvgMs = double(s.SumUs) / double(s.Received) / 1000.0;
        rows->append(r);
    }
    return true;
}

// Lives on the service's thread: its source, and the source's connection, are made and used
// there alone.
class HistoryStatusService::Worker : public QObject {
public:
    void answer(HistoryStatusService* to, quint64 ticket, const HttpRequest& request,
                const StatusSnapshot& snapshot) {
        // Made here and not in a constructor, because the worker itself is constructed on the
        // thread that creates the service.
        if (!Source)
            Source = std::make_unique<HistoryStatusSource>();
        Source->setSnapshot(snapshot);
        std::optional<HttpAnswer> a = StatusEndpoints(*Source).answer(request);
        // A request the endpoints have no answer for still gets a default HttpAnswer, so its
        // ticket does not wait for ever.
        emit to->answered(ticket, a ? *a : HttpAnswer{});
    }

private:
    std::unique_ptr<HistoryStatusSource> Source;
};

HistoryStatusService::HistoryStatusService(const LinkStateView& state, HistoryRecorder* history,
                                           QObject* parent)
    : StatusService(parent), State(state), History(history), Reader(new Worker) {
    qRegisterMetaType<HttpAnswer>();
    Thread.setObjectName(QStringLiteral("netvigil-status"));
    // Qt moves only objects without a parent to another thread, so the reader has none and is
    // deleted through finished() instead.
    Reader->moveToThread(&Thread);
    // The reader and its connection go on the thread that used them, once its loop has stopped.
    connect(&Thread, &QThread::finished, Reader, &QObject::deleteLater);
    Thread.start();
}

// The reader emits through this object, so its thread must have ended before the members go.
// wait() blocks until an answer in progress is done.
HistoryStatusService::~HistoryStatusService() {
    Thread.quit();
    Thread.wait();
}

// The snapshot is made in the lambda's capture list, so on the calling thread; made in the body,
// it would read State from the reader's thread while the monitor changes it.
void HistoryStatusService::ask(quint64 ticket, const HttpRequest& request) {
    // answered() is emitted on the reader's thread and reaches our receivers queued.
    QMetaObject::invokeMethod(
        Reader,
        [reader = Reader, to = this, ticket, request, s = StatusSnapshot::of(State, History)] {
            reader->answer(to, ticket, request, s);
        },
        Qt::QueuedConnection);
}
