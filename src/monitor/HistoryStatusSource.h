#pragma once

#include "metrics/StatusService.h"
#include "metrics/StatusSource.h"

#include "history/ChartColumns.h"

#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QThread>

class HistoryRecorder;
struct LinkPeriods;
class LinkStateView;

// What the page needs of the monitor at the moment of a request, copied where the monitor
// lives and carried to the reads by value.
struct StatusSnapshot {
    QVector<TargetStatus> Targets;
    std::optional<TargetStatus> Uplink;
    std::optional<qint64> RunningSince; // the running session's start
    QString FileName;                   // the history's file; empty: no history kept

    // history may be null (no history kept).
    static StatusSnapshot of(const LinkStateView& state, HistoryRecorder* history);
};

// The status page's figures: the monitor's state (a snapshot) and, from the history, loss and
// availability per window, the chart's columns and the recent events, read through a read-only
// connection of its own (WAL lets it read while the recorder writes; what the recorder has not
// flushed yet, at most its last second, is not seen). Used on one thread, the one that made it.
// Without a usable history the page still shows the state.
class HistoryStatusSource : public StatusSource {
public:
    HistoryStatusSource();
    ~HistoryStatusSource() override;
    HistoryStatusSource(const HistoryStatusSource&) = delete;
    HistoryStatusSource& operator=(const HistoryStatusSource&) = delete;

    void setSnapshot(StatusSnapshot snapshot) { Now = std::move(snapshot); }

    StatusReport report(const Ask& ask) override;
    std::optional<qint64> dataStartMs() override;
    bool echoes(const QString& target, qint64 fromMs, qint64 toMs, int maxRows,
                QVector<EchoRow>* rows, QString* error) override;
    bool summaries(const QString& target, qint64 fromMs, qint64 toMs, int spanMinutes, int maxRows,
                   QVector<SummaryRow>* rows, QString* error) override;

private:
    bool usable(QString* why);
    void closeDatabase();
    PageChart chart(const QSqlDatabase& db, const QString& target, qint64 fromMs, qint64 toMs,
                    int columns, const LinkPeriods& periods);

    StatusSnapshot Now;
    const QString ConnectionName;
    QString OpenedFile; // what the connection reads, empty: none open
    // The chart's columns per target and range: a reload (every 30 s) slides them forward and
    // reads only the newest column again, not a month of echoes.
    QHash<QPair<QString, qint64>, ChartColumns> Columns;
};

// Answers the status paths on a thread of its own, so the history's reads and the rendering
// never hold the loop that sends and judges echoes. The monitor's state is copied here, on
// the caller's thread, and sent with each request; the answer comes back by a queued signal.
class HistoryStatusService : public StatusService {
    Q_OBJECT
public:
    // history may be null (no history kept); both must outlive this.
    HistoryStatusService(const LinkStateView& state, HistoryRecorder* history,
                         QObject* parent = nullptr);
    ~HistoryStatusService() override;

    void ask(quint64 ticket, const HttpRequest& request) override;

private:
    const LinkStateView& State;
    HistoryRecorder* History;
    QThread Thread;
    class Worker;
    Worker* Reader;
};
