#include "history/HistoryWriter.h"

#include "history/HistoryTexts.h"

#include <QDateTime>
#include <algorithm>

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kMb = 1024LL * 1024;

template <class T> void capPending(QVector<T>& rows, int max) {
    if (rows.size() > max)
        rows.remove(0, rows.size() - max);
}
} // namespace

HistoryWriter::HistoryWriter(const QString& fileName, HistorySettings settings)
    : FileName(fileName), Settings(settings), StepTimer(this), RetryTimer(this) {
    StepTimer.setInterval(kStepMs);
    connect(&StepTimer, &QTimer::timeout, this, &HistoryWriter::step);
    RetryTimer.setInterval(kRetryMs);
    RetryTimer.setSingleShot(true);
    connect(&RetryTimer, &QTimer::timeout, this, [this] { writePending(); });
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::open(qint64 nowMs, quint64 seq) {
    PruneSeq = std::max(PruneSeq, seq);
    NowMs = nowMs;
    QString keptAs;
    const QString error = Db.open(FileName, &keptAs);
    if (!keptAs.isEmpty())
        emit Problem(QString::fromLatin1(HistoryTexts::kKeptAside).arg(keptAs));
    if (!error.isEmpty()) {
        emit Problem(QLatin1String(HistoryTexts::kOpenFailed) + error);
        emit OpenFailed();
        return;
    }
    emit Opened();
    prune(NowMs, PruneSeq);
}

void HistoryWriter::write(const HistoryBatch& batch, quint64 seq) {
    PendingSeq = seq;
    Pending.Echoes += batch.Echoes;
    Pending.Events += batch.Events;
    Pending.Alerts += batch.Alerts;
    Pending.Paths += batch.Paths;
    capPending(Pending.Echoes, kMaxPending);
    capPending(Pending.Events, kMaxPending);
    capPending(Pending.Alerts, kMaxPending);
    capPending(Pending.Paths, kMaxPendingPaths);
    writePending();
}

bool HistoryWriter::writePending() {
    RetryTimer.stop();
    if (!Db.isOpen() || Pending.isEmpty())
        return Pending.isEmpty();
    QString error = Db.write(Pending.Echoes, Pending.Events, Pending.Alerts, Pending.Paths);
    // The rows held go into the new file a damaged one left.
    if (!error.isEmpty() && reportWriteError(error, Db.lastWriteDamaged()) && Db.isOpen())
        error = Db.write(Pending.Echoes, Pending.Events, Pending.Alerts, Pending.Paths);
    if (!error.isEmpty()) {
        reportWriteError(error, Db.lastWriteDamaged());
        emit WriteFailed(PendingSeq);
        if (Db.isOpen())
            RetryTimer.start();
        return false;
    }
    WriteFailing = false;
    DamageChecked = false;
    Pending = {};
    emit Written(PendingSeq);
    checkBound();
    return true;
}

bool HistoryWriter::reportWriteError(const QString& reason, bool damageNamed) {
    // Writing must not go on into a damaged file: once per failing stretch it is checked, and
    // a damaged one is kept aside for a new one (the rows held are written there). A stretch
    // that began for another reason (a busy file, a refused row) is checked once more when
    // SQLite names damage, or it would fail for good.
    if (WriteFailing && (!damageNamed || DamageChecked))
        return false;
    if (!WriteFailing)
        emit Problem(QLatin1String(HistoryTexts::kWriteFailed) + reason);
    WriteFailing = true;
    DamageChecked = DamageChecked || damageNamed;
    if (!Db.sound()) {
        WriteFailing = false;
        DamageChecked = false;
        StepTimer.stop();
        Current = Stage::Idle;
        open(NowMs, PruneSeq);
        return true;
    }
    return false;
}

void HistoryWriter::checkBound() {
    if (TrimWanted || Current == Stage::Trim)
        return;
    if (HistoryDatabase::fileBytes(FileName) <= Settings.MaxMb * kMb)
        return;
    TrimWanted = true;
    if (!StepTimer.isActive()) {
        emit Stepping();
        StepTimer.start();
    }
}

void HistoryWriter::setFastTargets(const QStringList& targets) {
    FastTargets = targets;
}

void HistoryWriter::prune(qint64 now, quint64 seq) {
    PruneSeq = std::max(PruneSeq, seq);
    NowMs = now;
    if (!Db.isOpen())
        return;
    PruneBefore = now - Settings.KeepDays * kDayMs;
    PruneFastBefore = now - qMin(Settings.KeepDays, Settings.KeepDaysFast) * kDayMs;
    FoldBefore = now - kMinuteSummaryDays * kDayMs;
    Fold = {};
    // A trim under way ends first; the prune follows it.
    if (Current == Stage::Trim || ForceVacuum)
        PruneWanted = true;
    else
        Current = Stage::Prune;
    StepTimer.start();
}

void HistoryWriter::stop(Stage next) {
    Current = next;
    if (next == Stage::Idle && PruneWanted) {
        PruneWanted = false;
        Current = Stage::Prune;
        return;
    }
    if (next == Stage::Idle) {
        StepTimer.stop();
        emit PruneDone(PruneSeq);
    }
}

void HistoryWriter::step() {
    if (!Db.isOpen()) {
        stop(Stage::Idle);
        return;
    }
    if (TrimWanted) {
        // The bound comes first; an interrupted prune starts again after it.
        TrimWanted = false;
        if (Current != Stage::Idle && Current != Stage::Trim && !ForceVacuum)
            PruneWanted = true;
        Current = Stage::Trim;
    }
    bool more = false;
    QString error;
    switch (Current) {
    case Stage::Idle:
        stop(Stage::Idle);
        return;
    case Stage::Prune:
        error = Db.pruneStep(PruneBefore, kPruneRowsPerStep, &more);
        if (error.isEmpty() && !more)
            Current = FastTargets.isEmpty() ? Stage::Fold : Stage::PruneFast;
        break;
    case Stage::PruneFast:
        error = Db.pruneTargetsStep(FastTargets, PruneFastBefore, kPruneRowsPerStep, &more);
        if (error.isEmpty() && !more)
            Current = Stage::Fold;
        break;
    case Stage::Fold:
        error = Db.foldStep(FoldBefore, kFoldRowsPerStep, &Fold, &more);
        if (error.isEmpty() && !more)
            Current = Stage::Vacuum;
        break;
    case Stage::Trim: {
        error = Db.trimStep(kPruneRowsPerStep, &TrimOldestMs);
        const qint64 live = Db.liveBytes();
        if (error.isEmpty() && (TrimOldestMs == 0 || live < 0 ||
                                live <= Settings.MaxMb * kMb * kTrimToPercent / 100)) {
            if (!BoundReported) {
                BoundReported = true; // the bound holds from here on; once is enough
                const QString before =
                    TrimOldestMs ? QDateTime::fromMSecsSinceEpoch(TrimOldestMs)
                                       .toString(QLatin1String(HistoryTexts::kBoundDateFormat))
                                 : QDateTime::fromMSecsSinceEpoch(NowMs).toString(
                                       QLatin1String(HistoryTexts::kBoundDateFormat));
                emit Problem(QString::fromLatin1(HistoryTexts::kBoundReached)
                                 .arg(Settings.MaxMb)
                                 .arg(before));
            }
            ForceVacuum = true;
            Current = Stage::Vacuum;
        }
        break;
    }
    case Stage::Vacuum:
        error = Db.vacuumStep(kVacuumPagesPerStep, &more, ForceVacuum);
        if (error.isEmpty() && !more) {
            ForceVacuum = false;
            stop(Stage::Idle);
        }
        break;
    }
    // Bringing the file under max_mb: the WAL the steps write must not pass it either.
    if (error.isEmpty() && (Current == Stage::Trim || ForceVacuum))
        error = Db.checkpoint();
    if (!error.isEmpty()) {
        stop(Stage::Idle); // the next hourly prune or the next batch tries again
        reportWriteError(error);
    }
}

void HistoryWriter::finish() {
    StepTimer.stop();
    RetryTimer.stop();
    writePending();
    // The last try is the last: no retry, and no prune of a new file a damaged one left.
    StepTimer.stop();
    RetryTimer.stop();
    Db.close();
}
