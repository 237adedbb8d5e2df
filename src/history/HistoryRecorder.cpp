#include "history/HistoryRecorder.h"

#include "history/HistoryTexts.h"
#include "platform/Clock.h"

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

template <class T> void capPending(QVector<T>& rows, int max) {
    if (rows.size() > max)
        rows.remove(0, rows.size() - max);
}
} // namespace

HistoryRecorder::HistoryRecorder(const QString& fileName, HistorySettings settings, QObject* parent)
    : QObject(parent), FileName(fileName), Settings(settings) {
    FlushTimer.setInterval(kFlushMs);
    FlushTimer.setSingleShot(true);
    PruneTimer.setInterval(kPruneMs);
    connect(&FlushTimer, &QTimer::timeout, this, &HistoryRecorder::flush);
    connect(&PruneTimer, &QTimer::timeout, this, &HistoryRecorder::prune);
    StepTimer.setInterval(kStepMs);
    connect(&StepTimer, &QTimer::timeout, this, &HistoryRecorder::pruneStep);
}

HistoryRecorder::~HistoryRecorder() {
    // Its owner may be half gone: write, but tell no one.
    blockSignals(true);
    if (Db.isOpen())
        flush();
}

qint64 HistoryRecorder::nowMs() const {
    return Clock::current().now().toMSecsSinceEpoch();
}

void HistoryRecorder::open() {
    QString keptAs;
    const QString error = Db.open(FileName, &keptAs);
    if (!keptAs.isEmpty())
        emit Problem(QString::fromLatin1(HistoryTexts::kKeptAside).arg(keptAs));
    if (!error.isEmpty()) {
        emit Problem(QLatin1String(HistoryTexts::kOpenFailed) + error);
        return;
    }
    prune();
    PruneTimer.start();
}

void HistoryRecorder::recordEcho(const EchoRecord& echo) {
    // The last echo the tray shows is the main host's, not an extra target's.
    if (SessionTarget.isEmpty() || echo.Target == SessionTarget)
        LastEcho = echo;
    if (!Db.isOpen())
        return;
    Echoes.append(echo);
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::recordEvent(LinkEvent kind, const QString& target, const QDateTime& at) {
    qint64 now = at.isValid() ? qMin(at.toMSecsSinceEpoch(), nowMs()) : nowMs();
    // An extra target's first echoes can go out just before the session's start is recorded:
    // its change belongs to this session, not to the one before (which would swallow it).
    if (SessionStart && kind != LinkEvent::SessionStarted)
        now = qMax(now, *SessionStart);
    if (kind == LinkEvent::SessionStarted) {
        SessionStart = now;
        SessionTarget = target;
    } else if (kind == LinkEvent::SessionStopped) {
        SessionStart.reset();
    }
    if (!Db.isOpen())
        return;
    Events.append({now, kind, target});
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::recordAlert(const QString& number, bool sent, const QString& reason,
                                  const QString& channel) {
    if (!Db.isOpen())
        return;
    Alerts.append({nowMs(), number, sent, reason, channel});
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::flush() {
    FlushTimer.stop();
    if (!Db.isOpen() || (Echoes.isEmpty() && Events.isEmpty() && Alerts.isEmpty()))
        return;
    const QString error = Db.write(Echoes, Events, Alerts);
    if (!error.isEmpty()) {
        reportWriteError(error);
        capPending(Echoes, kMaxPending);
        capPending(Events, kMaxPending);
        capPending(Alerts, kMaxPending);
        FlushTimer.start(); // try again with the next batch
        return;
    }
    WriteFailing = false;
    Echoes.clear();
    Events.clear();
    Alerts.clear();
    emit Flushed();
}

void HistoryRecorder::prune() {
    if (!Db.isOpen())
        return;
    PruneBefore = nowMs() - Settings.KeepDays * kDayMs;
    Vacuuming = false;
    StepTimer.start();
}

void HistoryRecorder::pruneStep() {
    if (!Db.isOpen()) {
        StepTimer.stop();
        return;
    }
    bool more = false;
    const QString error = Vacuuming ? Db.vacuumStep(kVacuumPagesPerStep, &more)
                                    : Db.pruneStep(PruneBefore, kPruneRowsPerStep, &more);
    if (!error.isEmpty()) {
        StepTimer.stop(); // the next hourly prune tries again
        reportWriteError(error);
        return;
    }
    if (more)
        return;
    if (Vacuuming)
        StepTimer.stop();
    else
        Vacuuming = true;
}

void HistoryRecorder::reportWriteError(const QString& reason) {
    if (WriteFailing)
        return;
    WriteFailing = true;
    emit Problem(QLatin1String(HistoryTexts::kWriteFailed) + reason);
    // Writing must not go on into a damaged file: once per failing stretch it is checked, and
    // a damaged one is kept aside for a new one (the rows held are written there).
    if (!Db.sound()) {
        WriteFailing = false;
        open();
    }
}
