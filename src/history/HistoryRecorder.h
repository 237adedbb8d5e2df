#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistorySettings.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <optional>

// Records the link's history into Netvigil.db without making the monitor wait: rows are
// collected in memory and written once a second in one transaction on the event loop, so a
// kill or a power cut loses at most the last second. Old raw rows are pruned hourly, in small
// steps. A file that cannot be opened or written is reported once (Problem) and the monitor
// goes on.
class HistoryRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kFlushMs = 1000;
    static constexpr int kPruneMs = 3600 * 1000;
    // Pruning and giving space back go in small steps between other events, so a large
    // backlog (keep_days lowered) never holds the event loop.
    static constexpr int kPruneRowsPerStep = 5000;
    static constexpr int kVacuumPagesPerStep = 256;
    static constexpr int kStepMs = 10;
    // Rows held while writes fail; beyond this the oldest go.
    static constexpr int kMaxPending = 86400;

    HistoryRecorder(const QString& fileName, HistorySettings settings, QObject* parent = nullptr);
    ~HistoryRecorder() override; // writes what is still pending

    // Opens the file and prunes it; reports a failure or a damaged file through Problem.
    void open();
    bool available() const { return Db.isOpen(); }
    HistoryDatabase& database() { return Db; }
    const HistorySettings& settings() const { return Settings; }

    void recordEcho(const EchoRecord& echo);
    // at: when it happened (invalid or later than now: now).
    void recordEvent(LinkEvent kind, const QString& target, const QDateTime& at = {});
    // reason: why the message failed (empty when sent).
    // channel: empty for the SMS by mail.
    void recordAlert(const QString& number, bool sent, const QString& reason = {},
                     const QString& channel = {});

    // Writes the pending rows now (the Statistics window does so before it reads).
    void flush();
    // Starts removing rows older than keep_days, step by step; then gives the space back.
    void prune();
    bool pruning() const { return StepTimer.isActive(); }

    // The running session's start, or nullopt while none runs.
    std::optional<qint64> sessionStartMs() const { return SessionStart; }
    // The host the last session of this run watched (the main host), or an empty text.
    QString sessionTarget() const { return SessionTarget; }
    // The last echo recorded in this run.
    std::optional<EchoRecord> lastEcho() const { return LastEcho; }

signals:
    // One line for the event list and the log.
    void Problem(const QString& line);
    // Pending rows were written.
    void Flushed();

private:
    void reportWriteError(const QString& reason);
    void pruneStep();
    qint64 nowMs() const;

    HistoryDatabase Db;
    QString FileName;
    HistorySettings Settings;
    QTimer FlushTimer;
    QTimer PruneTimer;
    QTimer StepTimer;
    qint64 PruneBefore = 0;
    bool Vacuuming = false;
    QVector<EchoRecord> Echoes;
    QVector<EventRecord> Events;
    QVector<AlertRecord> Alerts;
    bool WriteFailing = false;
    std::optional<qint64> SessionStart;
    QString SessionTarget;
    std::optional<EchoRecord> LastEcho;
};
