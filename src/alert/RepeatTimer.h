#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QTimer;

// The wait between an outage's repeats. The programs use the monotonic clock (a QTimer), so
// that a repeat comes on time whatever the echoes and the monitor's tick do; tests run their
// own on the test clock.
class RepeatTimer {
public:
    using Maker = std::function<std::unique_ptr<RepeatTimer>()>;

    virtual ~RepeatTimer() = default;
    // fired() after firstMs, then every periodMs until stop() or the timer's end. A new start
    // replaces the old schedule.
    virtual void start(qint64 firstMs, qint64 periodMs, std::function<void()> fired) = 0;
    virtual void stop() = 0;

    // The programs' timers.
    static Maker system();
};

class QtRepeatTimer : public RepeatTimer {
public:
    QtRepeatTimer();
    ~QtRepeatTimer() override;

    void start(qint64 firstMs, qint64 periodMs, std::function<void()> fired) override;
    void stop() override;

private:
    std::unique_ptr<QTimer> Timer;
    qint64 Period = 0;
    std::function<void()> Fired;
};
