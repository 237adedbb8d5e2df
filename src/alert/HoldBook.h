#pragma once

#include "alert/MaintenanceSchedule.h"

#include <QDateTime>
#include <QList>

#include <optional>

// Every stretch in which alerts are held: the maintenance windows' occurrences and the
// silences given by the command, asked by host and moment.
class HoldBook {
public:
    void setWindows(QList<MaintenanceWindow> windows) { FWindows = std::move(windows); }
    void setSilences(QList<HoldPeriod> silences) { FSilences = std::move(silences); }
    const QList<MaintenanceWindow>& windows() const { return FWindows; }
    bool empty() const { return FWindows.isEmpty() && FSilences.isEmpty(); }

    // Each period that holds at `at`.
    QList<HoldPeriod> activeAt(const QDateTime& at) const;
    // What holds the host's alerts at `at`: of the periods that cover it, the one that ends
    // last (a silence before a window that ends with it).
    std::optional<HoldPeriod> holding(const QString& host, const QDateTime& at) const;
    // The next moment after `at` at which a period begins or ends (invalid: none comes).
    QDateTime nextChange(const QDateTime& at) const;

private:
    QList<MaintenanceWindow> FWindows;
    QList<HoldPeriod> FSilences;
};
