/*
 * Builds date and time stamps for lines of text and finds the separator a locale puts between
 * hours and minutes.
 */
#include "platform/Timestamp.h"

#include "platform/Clock.h"

namespace Timestamp {

QString timeSeparator(const QLocale& locale) {
    // The first character between the hour and minute fields of the short time format.
    const QString fmt = locale.timeFormat(QLocale::ShortFormat);
    bool inQuote = false;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c == u'\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote || c == u'h' || c == u'H')
            continue;
        // Taken only directly after an hour letter: "HH.mm" gives ".", and a format without such a
        // character falls back to ":".
        if (i > 0 && (fmt.at(i - 1) == u'h' || fmt.at(i - 1) == u'H'))
            return QString(c);
    }
    return QStringLiteral(":");
}

QString format(const QDateTime& when, Pattern pattern, const QString& separator) {
    const QDate d = when.date();
    const QTime t = when.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // With ":" as separator, 5 March 2024, 07:08:09 gives "05-03-24 07:08:09", plus a trailing
    // space for WithSpace.
    QString s = two(d.day()) + u'-' + two(d.month()) + u'-' + two(d.year() % 100) + u' ' +
                two(t.hour()) + separator + two(t.minute()) + separator + two(t.second());
    if (pattern == Pattern::WithSpace)
        s += u' ';
    return s;
}

QString line(const QString& text, Pattern pattern) {
    return format(Clock::current().now(), pattern) + text;
}

} // namespace Timestamp
