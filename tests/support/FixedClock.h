#pragma once

#include "platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <utility>

// A clock standing at Now until a test moves it; install it with Clock::setCurrent().
class FixedClock : public Clock {
public:
    FixedClock() = default;
    explicit FixedClock(QDateTime at) : Now(std::move(at)) {}

    QDateTime now() const override { return Now; }

    QDateTime Now = QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9));
};
