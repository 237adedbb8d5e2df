#pragma once

#include <QDateTime>

// The wall clock behind a seam, so that code reading the time is tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The process-wide clock; tests may swap it with setCurrent().
    static Clock& current();
    static void setCurrent(Clock* clock); // nullptr restores the system clock
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
