/*
 * Reads maintenance entries from the configuration and works out when each window holds. read()
 * hands each entry to parse(), which takes three fields as a one-off stretch and five as a weekly
 * pattern. A window then answers periodAt() and nextStart() from its stored fields: a one-off
 * compares UTC moments, a recurring one walks the local dates around the moment and turns each
 * matching day's start into UTC with localToUtc(). That walk covers a fixed number of days, so it
 * depends on the longest duration parse() accepts.
 */
#include "alert/MaintenanceSchedule.h"

#include "alert/MaintenanceTexts.h"
#include "platform/PeerText.h"
#include "settings/ConfFile.h"

#include <QRegularExpression>

#include <algorithm>

namespace T = MaintenanceTexts;

namespace {

constexpr qint64 kDay = 86400;
// Occurrences may have begun up to the longest duration before the day looked at.
constexpr int kDaysBack = 8;
constexpr int kDaysOn = 8;
constexpr char kDayNames[7][4] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr unsigned kEveryDay = 0x7F;

QString txt(const char* text) {
    return QString::fromLatin1(text);
}

// Gives Qt's day number, 1 to 7, or 0 for anything else. The match is exact, so the caller lowers
// the case first and "monday" is refused.
int DayNumber(const QString& name) {
    for (int d = 0; d < 7; ++d)
        if (name == QLatin1String(kDayNames[d]))
            return d + 1;
    return 0;
}

std::optional<unsigned> ParseDays(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("daily"))
        return kEveryDay;
    unsigned days = 0;
    for (const QString& part : lower.split(QLatin1Char(','))) {
        // A single day has no dash, so first and last are the same and the loop below runs once.
        // An empty part, as in "mon,,tue", is no day and refuses the whole text.
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        const int a = DayNumber(ends.first());
        const int b = DayNumber(ends.last());
        if (a == 0 || b == 0)
            return std::nullopt;
        // mon-fri, or sat-mon across the week's end.
        for (int d = a;; d = d % 7 + 1) {
            days |= 1u << (d - 1);
            if (d == b)
                break;
        }
    }
    return days;
}

// Two digits each on a 24-hour clock: "07:30" passes, "7:30" and "24:00" do not.
std::optional<QTime> ParseClock(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^([01]\\d|2[0-3]):([0-5]\\d)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QTime(m.captured(1).toInt(), m.captured(2).toInt());
}

std::optional<QTimeZone> ParseZone(const QString& text) {
    if (text.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
        return QTimeZone::systemTimeZone();
    if (text.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0)
        return QTimeZone::utc();
    const QTimeZone zone(text.toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

// An instant with its offset or Z: a bare local time would read differently on another host.
QDateTime ParseInstant(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2})?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return {};
    // The pattern checks only the shape; a month 13 gets through it and fails here. The result is
    // kept in UTC, so 22:00+01:00 becomes 21:00.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}

} // namespace

bool HoldPeriod::covers(const QString& target) const {
    return host == QLatin1String(T::kEveryHost) || host.compare(target, Qt::CaseInsensitive) == 0;
}

std::optional<HoldPeriod> MaintenanceWindow::periodAt(const QDateTime& at) const {
    if (!recurring) {
        if (from <= at && at < to)
            return HoldPeriod{name, host, from, to};
        return std::nullopt;
    }
    const QDate today = at.toTimeZone(zone).date();
    // The latest occurrence that began by now is the one that holds it, if any does.
    for (int back = 0; back <= kDaysBack; ++back) {
        const QDate d = today.addDays(-back);
        if (!(weekdays & (1u << (d.dayOfWeek() - 1))))
            continue;
        const QDateTime s = MaintenanceSchedule::localToUtc(d, start, zone);
        // Today's occurrence has not begun yet, but one from an earlier day may still be running.
        if (s > at)
            continue;
        // Seconds are added to the UTC start, so a clock change inside the window moves its local
        // end, not its length.
        const QDateTime e = s.addSecs(seconds);
        if (at < e)
            return HoldPeriod{name, host, s, e};
    }
    return std::nullopt;
}

QDateTime MaintenanceWindow::nextStart(const QDateTime& after) const {
    if (!recurring)
        return from > after ? from : QDateTime();
    const QDate today = after.toTimeZone(zone).date();
    // Days go upwards, so the first start past `after` is the earliest. Yesterday is included
    // because a start that falls in a gap at midnight is moved into today; the days ahead reach
    // past next week's occurrence when today's has already begun.
    for (int on = -1; on <= kDaysOn; ++on) {
        const QDate d = today.addDays(on);
        if (!(weekdays & (1u << (d.dayOfWeek() - 1))))
            continue;
        const QDateTime s = MaintenanceSchedule::localToUtc(d, start, zone);
        if (s > after)
            return s;
    }
    return {};
}

namespace MaintenanceSchedule {

QDateTime localToUtc(QDate date, QTime time, const QTimeZone& zone) {
    const QDateTime asUtc(date, time, Qt::UTC);
    // The local time is read as if it were UTC, and the zone's offsets a day to either side serve
    // as candidates. One counts only if it is in force at the moment it yields. With a change from
    // +1 to +2 at 02:00, 02:30 gives 01:30 and 00:30 UTC; neither fits, so the old offset yields
    // 01:30 UTC, which is 03:30 local. When the clocks go back both fit and the earlier is taken.
    const int before = zone.offsetFromUtc(asUtc.addSecs(-kDay));
    const int after = zone.offsetFromUtc(asUtc.addSecs(kDay));
    QList<QDateTime> named;
    for (const int offset : {before, after}) {
        const QDateTime u = asUtc.addSecs(-offset);
        if (zone.offsetFromUtc(u) == offset)
            named.append(u);
    }
    if (named.isEmpty())
        return asUtc.addSecs(-before); // in the gap: the old offset moves it past the gap
    return *std::min_element(named.cbegin(), named.cend());
}

std::optional<qint64> parseDuration(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\d{1,3})d)?(?:(\\d{1,4})h)?(?:(\\d{1,6})m)?(?:(\\d{1,8})s)?$"));
    const QRegularExpressionMatch m = form.match(text.toLower());
    if (text.isEmpty() || !m.hasMatch())
        return std::nullopt;
    // A unit left out counts as 0, so "1h30m" is 3600 + 1800 = 5400. The digit limits in the
    // pattern keep the sum far from overflow; "0m" matches but is refused below.
    const qint64 s = m.captured(1).toLongLong() * kDay + m.captured(2).toLongLong() * 3600 +
                     m.captured(3).toLongLong() * 60 + m.captured(4).toLongLong();
    if (s <= 0)
        return std::nullopt;
    return s;
}

bool isHost(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxHostChars)
        return false;
    // Printable ASCII without the blank and "=". "*" passes as well, so parse() needs no separate
    // case for every host.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('=');
    });
}

std::optional<MaintenanceWindow> parse(const QString& name, const QString& value, QString* why) {
    // Writes through why unchecked, so parse() needs a valid pointer; on success *why is left
    // alone.
    auto fail = [why](const char* reason) {
        *why = txt(reason);
        return std::nullopt;
    };
    if (value.size() > kMaxValueChars)
        return fail(T::kWhyFields);
    const QStringList f = value.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() != 3 && f.size() != 5)
        return fail(T::kWhyFields);
    MaintenanceWindow w;
    w.name = name;
    w.host = f.at(0);
    if (!isHost(w.host))
        return fail(T::kWhyHost);
    if (f.size() == 3) {
        w.from = ParseInstant(f.at(1));
        w.to = ParseInstant(f.at(2));
        if (!w.from.isValid() || !w.to.isValid())
            return fail(T::kWhyInstant);
        // An end equal to the start is refused, while exactly 366 days is accepted.
        if (w.to <= w.from || w.from.secsTo(w.to) > kMaxOneOffSeconds)
            return fail(T::kWhyOrder);
        return w;
    }
    w.recurring = true;
    const auto days = ParseDays(f.at(1));
    if (!days)
        return fail(T::kWhyDays);
    w.weekdays = *days;
    const auto start = ParseClock(f.at(2));
    if (!start)
        return fail(T::kWhyTime);
    w.start = *start;
    const auto zone = ParseZone(f.at(3));
    if (!zone)
        return fail(T::kWhyZone);
    w.zone = *zone;
    const auto seconds = parseDuration(f.at(4));
    // Exactly seven days is accepted. Raising this limit means raising kDaysBack too, or
    // periodAt() misses the tail of a long window.
    if (!seconds || *seconds > kMaxRecurringSeconds)
        return fail(T::kWhyDuration);
    w.seconds = *seconds;
    return w;
}

QList<MaintenanceWindow> read(const ConfFile& conf, QStringList* problems) {
    QList<MaintenanceWindow> windows;
    const QString prefix = txt(T::kSection) + QLatin1Char('/');
    const auto& values = conf.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        // Only accepted windows count towards the limit. The next entry of the section ends the
        // reading with one complaint, whether or not it would have parsed.
        if (windows.size() == kMaxWindows) {
            if (problems)
                problems->append(txt(T::kTooManyEntries).arg(kMaxWindows));
            break;
        }
        const QString name = it.key().mid(prefix.size());
        QString why;
        if (auto w = parse(name, it.value(), &why)) {
            windows.append(*w);
            continue;
        }
        if (problems)
            problems->append(txt(T::kBadEntry)
                                 .arg(PeerText::oneLine(name, ConfFile::kShownValueChars),
                                      PeerText::oneLine(it.value(), ConfFile::kShownValueChars),
                                      txt(T::kEntryForm), why));
    }
    return windows;
}

} // namespace MaintenanceSchedule
