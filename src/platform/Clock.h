#pragma once

#include <QDateTime>

// The wall clock behind a seam, so that code reading the time is tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // Local time, for what a person reads.
    virtual QDateTime now() const = 0;
    // The same instant in UTC, for what is only compared, stored or counted: the system clock
    // reads it without consulting the time zone. A clock that is told the time (a test's) may
    // leave it to follow now().
    virtual QDateTime nowUtc() const { return now().toUTC(); }
    qint64 nowMs() const { return nowUtc().toMSecsSinceEpoch(); }

    // The process-wide clock; tests may swap it with setCurrent().
    static Clock& current();
    static void setCurrent(Clock* clock); // nullptr restores the system clock
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
};
