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
    bool keptAside = false;
    const QString error = Db.open(FileName, &keptAside);
    if (keptAside)
        emit Problem(QLatin1String(HistoryTexts::kKeptAside));
    if (!error.isEmpty()) {
        emit Problem(QLatin1String(HistoryTexts::kOpenFailed) + error);
        return;
    }
    prune();
    PruneTimer.start();
}

void HistoryRecorder::recordEcho(const EchoRecord& echo) {
    LastEcho = echo;
    if (!Db.isOpen())
        return;
    Echoes.append(echo);
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::recordEvent(LinkEvent kind, const QString& target, const QDateTime& at) {
    const qint64 now = at.isValid() ? qMin(at.toMSecsSinceEpoch(), nowMs()) : nowMs();
    if (kind == LinkEvent::SessionStarted)
        SessionStart = now;
    else if (kind == LinkEvent::SessionStopped)
        SessionStart.reset();
    if (!Db.isOpen())
        return;
    Events.append({now, kind, target});
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::recordAlert(const QString& number, bool sent) {
    if (!Db.isOpen())
        return;
    Alerts.append({nowMs(), number, sent});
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
    const QString error = Db.prune(nowMs() - Settings.KeepDays * kDayMs);
    if (!error.isEmpty())
        reportWriteError(error);
}

void HistoryRecorder::reportWriteError(const QString& reason) {
    if (WriteFailing)
        return;
    WriteFailing = true;
    emit Problem(QLatin1String(HistoryTexts::kWriteFailed) + reason);
}
