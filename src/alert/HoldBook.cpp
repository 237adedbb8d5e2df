/*
 * Answers which maintenance windows and silences hold alerts at a moment and when that next
 * changes; holding() chooses among what activeAt() finds, so both treat a period's end as
 * excluded.
 */
#include "alert/HoldBook.h"

QList<HoldPeriod> HoldBook::activeAt(const QDateTime& at) const {
    QList<HoldPeriod> active;
    for (const MaintenanceWindow& w : FWindows)
        if (const auto p = w.periodAt(at))
            active.append(*p);
    for (const HoldPeriod& s : FSilences)
        if (s.from <= at && at < s.until)
            active.append(s);
    return active;
}

std::optional<HoldPeriod> HoldBook::holding(const QString& host, const QDateTime& at) const {
    std::optional<HoldPeriod> last;
    for (const HoldPeriod& p : activeAt(at))
        if (p.covers(host) &&
            (!last || p.until > last->until || (p.until == last->until && p.by.isEmpty())))
            last = p;
    return last;
}

QDateTime HoldBook::nextChange(const QDateTime& at) const {
    QDateTime next;
    // Strictly after `at`: a caller that asks again at the moment it was given gets the following
    // change, not the same one.
    const auto consider = [&](const QDateTime& t) {
        if (t.isValid() && t > at && (!next.isValid() || t < next))
            next = t;
    };
    for (const MaintenanceWindow& w : FWindows) {
        consider(w.nextStart(at));
        if (const auto p = w.periodAt(at))
            consider(p->until);
        // periodAt() gives nothing for a one-off window that has not begun, so its end is offered
        // here on its own.
        if (!w.recurring)
            consider(w.to);
    }
    for (const HoldPeriod& s : FSilences) {
        consider(s.from);
        consider(s.until);
    }
    return next;
}
