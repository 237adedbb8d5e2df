/*
 * Answers the StatusSource queries from public fields that a test fills by hand or gets ready-made
 * from makeFixedSource. The answers are copies cut to what was asked, so the stored figures stay
 * as set and one object can serve several queries. The requests for reports and the spans of
 * summary requests are kept for the test to look at. A non-empty Error makes both row queries fail
 * with that text.
 */
#pragma once

#include "metrics/StatusSource.h"

// A status source with figures set by the test: the page's rendering and HTTP are checked
// against known data (the history's own reads have their tests in history/).
class FixedStatusSource : public StatusSource {
public:
    StatusReport Report;
    QVector<EchoRow> Rows;
    QVector<SummaryRow> Summaries;
    QVector<int> SpansAsked;
    std::optional<qint64> Start;
    QString Error;
    QVector<Ask> Asked;

    StatusReport report(const Ask& ask) override {
        Asked.append(ask);
        StatusReport r = Report;
        // Windows are matched by position, not by length: with two stored, an ask for one keeps
        // the first, and an ask for three adds a default one.
        for (TargetReport& t : r.Targets) {
            t.Windows.resize(ask.WindowsMs.size());
            if (ask.ChartMs == 0)
                t.Chart = {};
        }
        if (ask.Events == 0)
            r.Events.clear();
        return r;
    }
    std::optional<qint64> dataStartMs() override { return Start; }
    bool echoes(const QString&, qint64 fromMs, qint64 toMs, int maxRows, QVector<EchoRow>* rows,
                QString* error) override {
        if (!Error.isEmpty()) {
            *error = Error;
            return false;
        }
        rows->clear();
        // One row over the limit may be copied: with maxRows 2 and five matching rows, three come
        // back, which shows the caller that there were more.
        for (const EchoRow& r : Rows)
            if (r.TimeMs >= fromMs && r.TimeMs < toMs && rows->size() <= maxRows)
                rows->append(r);
        return true;
    }
    // The rows as set, whatever the span (the history's adding up has its own tests); the
    // span asked for is kept.
    bool summaries(const QString&, qint64 fromMs, qint64 toMs, int spanMinutes, int maxRows,
                   QVector<SummaryRow>* rows, QString* error) override {
        SpansAsked.append(spanMinutes);
        if (!Error.isEmpty()) {
            *error = Error;
            return false;
        }
        rows->clear();
        // A summary row covers a span, so overlap decides: a 60-minute row starting at 0 is kept
        // for fromMs 3599999 but not for 3600000.
        for (const SummaryRow& r : Summaries)
            if (r.TimeMs + qint64(spanMinutes) * 60000 > fromMs && r.TimeMs < toMs &&
                rows->size() <= maxRows)
                rows->append(r);
        return true;
    }
};

// The object comes from a bare new, so the caller must take ownership of it.
inline FixedStatusSource* makeFixedSource(const QString& host, qint64 nowMs) {
    auto* s = new FixedStatusSource;
    TargetReport t;
    t.Status.Host = host;
    t.Status.St = TargetStatus::State::Down;
    t.Status.SinceMs = nowMs - 90 * 1000;
    t.Status.RoundTripMs = 1.234;
    t.Windows = {{3600000, 1800, 2.5, 99.5}, {86400000, 43200, 0.125, 99.875}};
    t.Chart.FromMs = nowMs - 3600000;
    t.Chart.ToMs = nowMs;
    t.Chart.Columns.resize(660);
    for (int i = 0; i < 660; ++i) {
        PageChartColumn& c = t.Chart.Columns[i];
        if (i >= 300 && i < 330)
            continue; // a gap: nothing sent
        c.Sent = 3;
        c.Lost = i >= 400 && i < 420 ? 1 : 0;
        c.MinMs = 10 + (i % 7);
        c.LowMs = 12 + (i % 7);
        c.MedianMs = 15 + (i % 7);
        c.HighMs = 20 + (i % 7);
        c.MaxMs = 30 + (i % 11);
        c.JoinedToPrevious = i != 0 && i != 330; // no line across the gap
    }
    // The outage is the gap in the chart: columns 300 to 329 of 660 run from 1636363 ms to 1800000
    // ms into the hour.
    t.Chart.Downs = {
        {nowMs - 3600000 + 300 * 3600000LL / 660, nowMs - 3600000 + 330 * 3600000LL / 660}};
    s->Report.NowMs = nowMs;
    s->Report.Targets = {t};
    s->Report.Events = {{nowMs - 90000, StatusEvent::Kind::LinkDown, host},
                        {nowMs - 3000000, StatusEvent::Kind::SessionStarted, host}};
    return s;
}
