#include "alert/RepeatTimer.h"

#include <QTimer>

#include <limits>
#include <utility>

namespace {

int boundedMs(qint64 ms) {
    return int(qBound<qint64>(0, ms, qint64(std::numeric_limits<int>::max())));
}

} // namespace

RepeatTimer::Maker RepeatTimer::system() {
    return [] { return std::make_unique<QtRepeatTimer>(); };
}

QtRepeatTimer::QtRepeatTimer() : Timer(std::make_unique<QTimer>()) {
    // A repeat a minute apart must not slip by the coarse timer's 5 %.
    Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Timer.get(), &QTimer::timeout, Timer.get(), [this] {
        if (Timer->interval() != boundedMs(Period))
            Timer->start(boundedMs(Period)); // the first wait was shorter than the period
        // A copy: the call may start this timer anew (a new interval) and replace it.
        if (const std::function<void()> fired = Fired)
            fired();
    });
}

QtRepeatTimer::~QtRepeatTimer() = default;

void QtRepeatTimer::start(qint64 firstMs, qint64 periodMs, std::function<void()> fired) {
    Period = qMax<qint64>(1, periodMs);
    Fired = std::move(fired);
    Timer->start(boundedMs(firstMs));
}

void QtRepeatTimer::stop() {
    Timer->stop();
    Fired = nullptr;
}
