#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistorySettings.h"
#include "history/HistoryWriter.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <optional>

// Records the link's history into Netvigil.db without making the monitor wait: rows are
// collected in memory and handed once a second to a writer on its own thread, which writes
// them in one transaction, so a kill or a power cut loses at most the last second. Opening
// (check, migration), pruning and keeping the file under max_mb happen there too. A file that
// cannot be opened or written is reported once (Problem) and the monitor goes on.
class HistoryRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kFlushMs = 1000;
    static constexpr int kPruneMs = 3600 * 1000;
    static constexpr int kFlushWaitMs = 10000;
    static constexpr int kPruneRowsPerStep = HistoryWriter::kPruneRowsPerStep;
    // Rows held while the file is being opened; beyond this the oldest go.
    static constexpr int kMaxPending = HistoryWriter::kMaxPending;

    HistoryRecorder(const QString& fileName, HistorySettings settings, QObject* parent = nullptr);
    ~HistoryRecorder() override; // writes what is still pending, then stops the writer

    // Starts opening the file on the writer's thread and returns at once: Opened, or a
    // Problem line, follows. Rows recorded meanwhile are held and written once it is open.
    void open();
    // Open and readable (database() reads it).
    bool available() const { return State == OpenState::Open; }
    // A read-only connection for readers on this object's thread.
    HistoryDatabase& database() { return Reader; }
    QString fileName() const { return FileName; }
    const HistorySettings& settings() const { return Settings; }
    // The targets watched by the fast rule: their raw echoes are kept keep_days_fast.
    void setFastTargets(const QStringList& targets);

    void recordEcho(const EchoRecord& echo);
    // at: when it happened (invalid or later than now: now).
    void recordEvent(LinkEvent kind, const QString& target, const QDateTime& at = {},
                     const QString& reason = {});
    // reason: why the message failed (empty when sent).
    // channel: empty for the SMS by mail.
    void recordAlert(const QString& number, bool sent, const QString& reason = {},
                     const QString& channel = {});
    void recordPath(const PathRecord& path);

    // Hands the pending rows to the writer now. While it has nothing else under way (no
    // open, prune, fold or trim) it writes them before this returns (one transaction and its
    // sync); else this returns at once and true: they are readable by a new read connection
    // once Flushed comes (FlushFailed when the write failed; they are held). false also when
    // nothing was pending or the file is not open yet.
    bool flush();
    // The same, then waits (running the event loop) until that write ended, at most
    // timeoutMs: true when written (with nothing new, when no rows are held after a failed
    // write). Every Problem the write raised has come before it returns. For a reader that
    // must see up to now (an export).
    bool flushAndWait(int timeoutMs = kFlushWaitMs);
    // Starts removing rows older than keep_days (keep_days_fast for fast targets), step by
    // step on the writer; then gives the space back.
    void prune();
    bool pruning() const { return PruneDoneSeq < PruneAsked || Trimming; }

    // The running session's start, or nullopt while none runs.
    std::optional<qint64> sessionStartMs() const { return SessionStart; }
    // The host the last session of this run watched (the main host), or an empty text.
    QString sessionTarget() const { return SessionTarget; }
    // The last echo recorded in this run.
    std::optional<EchoRecord> lastEcho() const { return LastEcho; }

signals:
    // One line for the event list and the log.
    void Problem(const QString& line);
    // The file is open (again, after a damaged one was kept aside): database() reads it.
    void Opened();
    // Pending rows were written.
    void Flushed();
    void FlushFailed();

private:
    enum class OpenState { Closed, Opening, Open, Off };
    void opened();
    // The once-a-second hand-over never waits; wait: until the writer has written it.
    bool handOver(bool wait);
    void schedule();
    bool accepting() const { return State == OpenState::Opening || State == OpenState::Open; }

    QString FileName;
    HistorySettings Settings;
    HistoryDatabase Reader;
    QThread Thread;
    HistoryWriter* Writer; // lives on Thread and is deleted there as it ends
    QTimer FlushTimer;
    QTimer PruneTimer;
    OpenState State = OpenState::Closed;
    quint64 PruneAsked = 0;   // prunes asked of the writer (opening prunes)
    quint64 PruneDoneSeq = 0; // the last of them it finished
    bool Trimming = false;    // keeping max_mb, on its own
    HistoryBatch Batch;
    quint64 Handed = 0; // batches handed to the writer
    quint64 Done = 0;   // the last one whose write ended
    bool Held = false;  // it failed: the writer holds its rows for another try
    std::optional<qint64> SessionStart;
    QString SessionTarget;
    std::optional<EchoRecord> LastEcho;
};
