#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <optional>

class ConfFile;

// One stretch of time in which a host's alerts are held: a maintenance window's occurrence or
// a silence given by the command. by: the window's key ("window1"); empty for a silence.
struct HoldPeriod {
    QString by;
    QString host; // as the targets name it, or "*" for every host
    QDateTime from;
    QDateTime until; // excluded
    bool covers(const QString& target) const;
    bool operator==(const HoldPeriod&) const = default;
};

// A [maintenance] entry of Netvigil.conf: recurring (weekdays, a local start time in a zone,
// a duration of real time) or one-off (a start and an end, each with its offset).
struct MaintenanceWindow {
    QString name;
    QString host;
    bool recurring = false;
    unsigned weekdays = 0; // bit d-1 for Qt's day d (1 = Monday .. 7 = Sunday)
    QTime start;
    QTimeZone zone;
    qint64 seconds = 0;
    QDateTime from; // one-off, UTC
    QDateTime to;

    // The occurrence that holds `at`, if any.
    std::optional<HoldPeriod> periodAt(const QDateTime& at) const;
    // The first start after `after` (invalid: none).
    QDateTime nextStart(const QDateTime& after) const;
};

namespace MaintenanceSchedule {

inline constexpr int kMaxWindows = 64;
inline constexpr qsizetype kMaxValueChars = 256;
inline constexpr qsizetype kMaxHostChars = 253;
inline constexpr qint64 kMaxRecurringSeconds = 7 * 86400;
inline constexpr qint64 kMaxOneOffSeconds = 366 * 86400;

// value parsed as the entry `name`; nullopt and the reason (one of MaintenanceTexts' kWhy...).
std::optional<MaintenanceWindow> parse(const QString& name, const QString& value, QString* why);
// Every entry of the [maintenance] section; each bad one gets its line in problems.
QList<MaintenanceWindow> read(const ConfFile& conf, QStringList* problems);

// "90m", "2h", "1h30m", "45s", "1d": seconds, or nullopt.
std::optional<qint64> parseDuration(const QString& text);
// A host as the lines and the entries name it: no blanks or control characters, bounded.
bool isHost(const QString& text);
// The moment a local date and time of the zone names. A time the clocks skipped (spring
// forward) is moved on by the gap (02:30 becomes 03:30); one they passed twice (fall back) is
// its first.
QDateTime localToUtc(QDate date, QTime time, const QTimeZone& zone);

} // namespace MaintenanceSchedule
