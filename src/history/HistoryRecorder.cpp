#include "history/HistoryRecorder.h"

#include "history/HistoryTexts.h"
#include "platform/Clock.h"

#include <QEventLoop>

namespace {
template <class T> void capPending(QVector<T>& rows, int max) {
    if (rows.size() > max)
        rows.remove(0, rows.size() - max);
}

// Runs f on the writer's thread after the calls queued before it.
template <class F> void onWriter(HistoryWriter* w, F f) {
    QMetaObject::invokeMethod(w, std::move(f), Qt::QueuedConnection);
}
} // namespace

HistoryRecorder::HistoryRecorder(const QString& fileName, HistorySettings settings, QObject* parent)
    : QObject(parent), FileName(fileName), Settings(settings),
      Writer(new HistoryWriter(fileName, settings)) {
    FlushTimer.setInterval(kFlushMs);
    FlushTimer.setSingleShot(true);
    connect(&FlushTimer, &QTimer::timeout, this, [this] { handOver(false); });
    PruneTimer.setInterval(kPruneMs);
    connect(&PruneTimer, &QTimer::timeout, this, &HistoryRecorder::prune);
    Thread.setObjectName(QStringLiteral("history-writer"));
    Writer->moveToThread(&Thread);
    // Its timers and its connection belong to its thread: it is deleted there, as it ends.
    connect(&Thread, &QThread::finished, Writer, &QObject::deleteLater);
    connect(Writer, &HistoryWriter::Problem, this, &HistoryRecorder::Problem);
    connect(Writer, &HistoryWriter::Opened, this, &HistoryRecorder::opened);
    connect(Writer, &HistoryWriter::OpenFailed, this, [this] {
        State = OpenState::Off;
        PruneDoneSeq = PruneAsked;
        Trimming = false;
        PruneTimer.stop();
        Batch = {};
        Reader.close();
    });
    connect(Writer, &HistoryWriter::Written, this, [this](quint64 seq) {
        Done = seq;
        Held = false;
        emit Flushed();
    });
    connect(Writer, &HistoryWriter::WriteFailed, this, [this](quint64 seq) {
        Done = seq;
        Held = true;
        emit FlushFailed();
    });
    connect(Writer, &HistoryWriter::PruneDone, this, [this](quint64 seq) {
        PruneDoneSeq = seq;
        Trimming = false;
    });
    connect(Writer, &HistoryWriter::Stepping, this, [this] { Trimming = true; });
    Thread.start();
}

HistoryRecorder::~HistoryRecorder() {
    // Its owner may be half gone: write, but tell no one.
    blockSignals(true);
    FlushTimer.stop();
    PruneTimer.stop();
    if (accepting()) {
        HistoryWriter* w = Writer;
        // After an open still under way: the stop waits for it, then the last rows go in.
        onWriter(w, [w, batch = std::move(Batch), seq = ++Handed] { w->write(batch, seq); });
    }
    HistoryWriter* w = Writer;
    QMetaObject::invokeMethod(
        w, [w] { w->finish(); }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait(); // the writer is gone with it
    Writer = nullptr;
}

void HistoryRecorder::open() {
    if (State == OpenState::Opening)
        return;
    State = OpenState::Opening;
    HistoryWriter* w = Writer;
    onWriter(w, [w, now = Clock::current().nowMs(), seq = ++PruneAsked] { w->open(now, seq); });
}

void HistoryRecorder::opened() {
    // A new read connection each time: a damaged file kept aside left the old one on it.
    const QString error = Reader.openReader(FileName);
    State = OpenState::Open;
    if (!PruneTimer.isActive())
        PruneTimer.start();
    if (!error.isEmpty())
        emit Problem(QLatin1String(HistoryTexts::kOpenFailed) + error);
    emit Opened();
    if (!Batch.isEmpty())
        handOver(false);
}

void HistoryRecorder::setFastTargets(const QStringList& targets) {
    HistoryWriter* w = Writer;
    onWriter(w, [w, targets] { w->setFastTargets(targets); });
}

void HistoryRecorder::schedule() {
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void HistoryRecorder::recordEcho(const EchoRecord& echo) {
    // The last echo the tray shows is the main host's, not an extra target's.
    if (SessionTarget.isEmpty() || echo.Target == SessionTarget)
        LastEcho = echo;
    if (!accepting())
        return;
    Batch.Echoes.append(echo);
    schedule();
}

void HistoryRecorder::recordEvent(LinkEvent kind, const QString& target, const QDateTime& at,
                                  const QString& reason) {
    const qint64 nowMs = Clock::current().nowMs();
    qint64 now = at.isValid() ? qMin(at.toMSecsSinceEpoch(), nowMs) : nowMs;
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
    if (!accepting())
        return;
    Batch.Events.append({now, kind, target, reason});
    schedule();
}

void HistoryRecorder::recordAlert(const QString& number, bool sent, const QString& reason,
                                  const QString& channel) {
    if (!accepting())
        return;
    Batch.Alerts.append({Clock::current().nowMs(), number, sent, reason, channel});
    schedule();
}

void HistoryRecorder::recordPath(const PathRecord& path) {
    if (!accepting())
        return;
    Batch.Paths.append(path);
    schedule();
}

bool HistoryRecorder::flush() {
    // A write is cheap while the writer has nothing else under way: then it happens before
    // this returns, as a reader asking for it expects.
    return handOver(!pruning());
}

bool HistoryRecorder::handOver(bool wait) {
    FlushTimer.stop();
    if (State == OpenState::Opening) {
        // Held until the file is open, bounded as while writes fail.
        capPending(Batch.Echoes, kMaxPending);
        capPending(Batch.Events, kMaxPending);
        capPending(Batch.Alerts, kMaxPending);
        capPending(Batch.Paths, HistoryWriter::kMaxPendingPaths);
        return false;
    }
    if (State != OpenState::Open || Batch.isEmpty())
        return false;
    HistoryWriter* w = Writer;
    auto write = [w, batch = std::exchange(Batch, {}), seq = ++Handed] { w->write(batch, seq); };
    if (wait) {
        QMetaObject::invokeMethod(w, std::move(write), Qt::BlockingQueuedConnection);
        return false;
    }
    onWriter(w, std::move(write));
    return true;
}

bool HistoryRecorder::flushAndWait(int timeoutMs) {
    flush();
    const quint64 seq = Handed;
    if (Done >= seq)
        return State == OpenState::Open && Batch.isEmpty() && !Held;
    bool written = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto ended = [&](bool ok) {
        if (Done >= seq) {
            written = ok;
            loop.quit();
        }
    };
    const QMetaObject::Connection a =
        connect(this, &HistoryRecorder::Flushed, &loop, [&] { ended(true); });
    const QMetaObject::Connection b =
        connect(this, &HistoryRecorder::FlushFailed, &loop, [&] { ended(false); });
    deadline.start(timeoutMs);
    loop.exec();
    disconnect(a);
    disconnect(b);
    return written;
}

void HistoryRecorder::prune() {
    if (State != OpenState::Open)
        return;
    HistoryWriter* w = Writer;
    onWriter(w, [w, now = Clock::current().nowMs(), seq = ++PruneAsked] { w->prune(now, seq); });
}
