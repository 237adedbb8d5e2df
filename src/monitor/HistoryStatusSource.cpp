#include "monitor/HistoryStatusSource.h"

#include "history/ChartData.h"
#include "history/HistoryLookup.h"
#include "history/HistoryRecorder.h"
#include "history/LinkPeriods.h"
#include "history/LinkStatistics.h"
#include "monitor/MonitorTexts.h"
#include "platform/Clock.h"

#include <algorithm>

HistoryStatusSource::HistoryStatusSource(const LinkStateView& state, HistoryRecorder* history)
    : State(state), History(history) {}

bool HistoryStatusSource::usable(QString* why) {
    if (!History || !History->available()) {
        *why = MonitorTexts::StatusHistoryOff;
        return false;
    }
    History->flush(); // what the last second recorded counts too
    return true;
}

StatusReport HistoryStatusSource::report(const Ask& ask) {
    StatusReport r;
    r.NowMs = Clock::current().now().toMSecsSinceEpoch();
    r.Uplink = State.uplink();
    const QVector<TargetStatus> targets = State.targets();
    const bool withHistory = !ask.WindowsMs.isEmpty() || ask.ChartMs > 0 || ask.Events > 0;
    if (withHistory && !usable(&r.Problem)) {
        for (const TargetStatus& t : targets)
            r.Targets.append({t, QVector<WindowFigures>(ask.WindowsMs.size()), {}});
        return r;
    }
    const QSqlDatabase db = withHistory ? History->database().connection() : QSqlDatabase();
    const std::optional<qint64> running = withHistory ? History->sessionStartMs() : std::nullopt;

    // The stored figures are the monitor's (one target at a time), so every target shares them.
    QVector<WindowFigures> windows;
    for (const qint64 length : ask.WindowsMs) {
        const LinkStatistics s =
            LinkStatistics::compute(db, r.NowMs - length, r.NowMs + 1, r.NowMs, running);
        WindowFigures f;
        f.LengthMs = length;
        f.Sent = s.Sent;
        if (s.Sent > 0)
            f.LossPercent = s.LossPercent;
        f.AvailabilityPercent = s.AvailabilityPercent;
        windows.append(f);
    }

    ChartSeries chart;
    if (ask.ChartMs > 0 && ask.ChartColumns > 0) {
        chart.FromMs = r.NowMs - ask.ChartMs;
        chart.ToMs = r.NowMs;
        const LinkPeriods periods = LinkPeriods::load(db, r.NowMs, running);
        const ChartData d =
            ChartData::load(db, chart.FromMs, chart.ToMs, ask.ChartColumns, periods);
        chart.Columns.resize(ask.ChartColumns);
        const double width = double(ask.ChartMs) / ask.ChartColumns;
        const auto column = [&](double x) {
            return std::clamp(int((x - double(chart.FromMs)) / width), 0, ask.ChartColumns - 1);
        };
        for (const QPointF& p : d.RoundTrips) {
            ChartColumn& c = chart.Columns[column(p.x())];
            c.MinMs = c.MinMs ? std::min(*c.MinMs, p.y()) : p.y();
            c.MaxMs = c.MaxMs ? std::max(*c.MaxMs, p.y()) : p.y();
            c.LowMs = c.MinMs;
            c.HighMs = c.MaxMs;
        }
        for (const QPointF& p : d.Lost) {
            ChartColumn& c = chart.Columns[column(p.x())];
            c.Lost = qint64(p.y());
            c.Sent = c.Lost;
        }
        for (const LinkPeriods::Period& p : d.Downs)
            chart.Downs.append({p.FromMs, p.ToMs});
    }

    for (const TargetStatus& t : targets)
        r.Targets.append({t, windows, chart});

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
            }
            r.Events.append(s);
        }
    return r;
}

std::optional<qint64> HistoryStatusSource::dataStartMs() {
    QString why;
    if (!usable(&why))
        return std::nullopt;
    if (const std::optional<qint64> running = History->sessionStartMs())
        return running;
    return HistoryLookup::oldestEchoMs(History->database().connection());
}

bool HistoryStatusSource::echoes(const QString& target, qint64 fromMs, qint64 toMs, int maxRows,
                                 QVector<EchoRow>* rows, QString* error) {
    if (!usable(error))
        return false;
    QString problem;
    const QVector<EchoRecord> found = HistoryLookup::echoes(
        History->database().connection(), target, fromMs, toMs, maxRows + 1, &problem);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    rows->clear();
    rows->reserve(found.size());
    for (const EchoRecord& e : found)
        rows->append({e.TimeMs, e.Success(), double(e.RoundTripUs) / 1000.0, e.Ttl});
    return true;
}
