#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistorySettings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// One second's rows, handed to the writer by value.
struct HistoryBatch {
    QVector<EchoRecord> Echoes;
    QVector<EventRecord> Events;
    QVector<AlertRecord> Alerts;
    QVector<PathRecord> Paths;

    bool isEmpty() const {
        return Echoes.isEmpty() && Events.isEmpty() && Alerts.isEmpty() && Paths.isEmpty();
    }
};

// The writing side of Netvigil.db, living on its own thread: it opens (checks, migrates),
// writes the batches, prunes, keeps the file under max_mb and gives space back, so none of it
// (an fsync a second, a check of a large file, a long migration) holds the echo loop. It owns
// the only writing connection; everything reaches it by queued calls and leaves by signals.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    // Pruning, trimming and giving space back go in small steps, so the batches queued
    // meanwhile are written between them.
    static constexpr int kPruneRowsPerStep = 5000;
    static constexpr int kVacuumPagesPerStep = 256;
    static constexpr int kStepMs = 10;
    // Minute summaries older than this are folded into hours: a target-year of them then
    // takes about 2.5 MB, not 45 MB.
    static constexpr int kMinuteSummaryDays = 14;
    static constexpr int kFoldRowsPerStep = 20000;
    // A failed batch is tried again after this.
    static constexpr int kRetryMs = 1000;
    // Rows held while writes fail; beyond this the oldest go.
    static constexpr int kMaxPending = 86400;
    // Paths held while writes fail (each up to 30 hops).
    static constexpr int kMaxPendingPaths = 1000;
    // Trimming goes this far under max_mb, so it does not bite again at the next batch.
    static constexpr int kTrimToPercent = 90;

    HistoryWriter(const QString& fileName, HistorySettings settings);
    ~HistoryWriter() override;

    // Called on the writer's thread, in order. nowMs: the caller's clock, which the writer
    // never reads itself (times come with the calls).
    // seq: the caller's count of the prunes it asked for (opening prunes), given back by
    // PruneDone.
    void open(qint64 nowMs, quint64 seq);
    // seq: the batch's number, given back by Written or WriteFailed.
    void write(const HistoryBatch& batch, quint64 seq);
    void prune(qint64 nowMs, quint64 seq);
    void setFastTargets(const QStringList& targets);
    // Writes what is held (one try) and closes the connection: the last call.
    void finish();

signals:
    void Problem(const QString& line);
    void Opened();
    void OpenFailed();
    // seq: the last batch handed over that the write held.
    void Written(quint64 seq);
    void WriteFailed(quint64 seq);
    // Steps (prune, fold, trim, vacuum) started and ended.
    void Stepping();
    void PruneDone(quint64 seq);

private:
    enum class Stage { Idle, Prune, PruneFast, Fold, Trim, Vacuum };
    bool writePending();
    // true when the file was found damaged and a new one opened. damageNamed: SQLite itself
    // called the file damaged.
    bool reportWriteError(const QString& reason, bool damageNamed = false);
    void checkBound();
    void step();
    void stop(Stage next);

    HistoryDatabase Db;
    QString FileName;
    HistorySettings Settings;
    QStringList FastTargets;
    HistoryBatch Pending;
    quint64 PendingSeq = 0;
    bool WriteFailing = false;
    bool DamageChecked = false; // checked in this failing stretch after SQLite named damage
    bool BoundReported = false;
    bool TrimWanted = false;
    bool PruneWanted = false;
    Stage Current = Stage::Idle;
    bool ForceVacuum = false;
    qint64 NowMs = 0;
    quint64 PruneSeq = 0;
    qint64 PruneBefore = 0;
    qint64 PruneFastBefore = 0;
    qint64 FoldBefore = 0;
    HistoryDatabase::FoldCursor Fold;
    qint64 TrimOldestMs = 0;
    QTimer StepTimer;
    QTimer RetryTimer;
};
