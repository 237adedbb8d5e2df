/*
 * Answers the status page, the JSON status and the echo history from what StatusSource reports.
 * answer() checks the path, then the method, and hands the request to page(), status() or
 * history(). Those with parameters validate them before asking for the data they return, and a
 * refusal ends the request with its reason. history() passes over to summaries() when there are
 * too many echoes for one answer. Whichever way a request ends, its answer goes through
 * withPolicy(), so a new return path must do so too.
 */
#include "metrics/StatusEndpoints.h"

#include "metrics/HttpTexts.h"
#include "metrics/StatusChartSvg.h"
#include "metrics/StatusJson.h"
#include "metrics/StatusPageHtml.h"
#include "metrics/StatusSource.h"
#include "metrics/StatusTexts.h"
#include "platform/Clock.h"
#include "platform/PeerText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

namespace H = HttpTexts;
namespace T = StatusTexts;

namespace {

using Parameters = QList<std::pair<QString, QString>>;

constexpr int kEvents = 20;
// Keeps the chart of a session only moments old from covering almost no time.
constexpr qint64 kMinSessionChartMs = 30 * 1000;

// Takes a finished answer and adds the shared headers. no-store keeps browsers from showing old
// monitoring data, and nosniff holds them to the declared content type.
HttpAnswer withPolicy(HttpAnswer a, const QByteArray& policy) {
    a.Headers.append({QByteArray("Content-Security-Policy"), QByteArray(policy)});
    a.Headers.append({QByteArray("X-Content-Type-Options"), QByteArray("nosniff")});
    a.Headers.append({QByteArray("Referrer-Policy"), QByteArray("no-referrer")});
    a.Headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
    return a;
}

HttpAnswer refused(const QString& reason) {
    HttpAnswer a;
    a.Status = H::kStatusBadRequest;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
    // The reason can quote text from the request, so it is reduced to one line before it goes into
    // the body.
    a.Body = PeerText::oneLine(reason).toUtf8() + '\n';
    return withPolicy(a, T::kApiPolicy);
}

HttpAnswer unavailable(const QString& error) {
    HttpAnswer a;
    // The history could not be read, which is no mistake of the client's, hence 503 here and not
    // the 400 of refused().
    a.Status = H::kStatusServiceUnavailable;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
    a.Body = PeerText::oneLine(QString::fromLatin1(T::kHistoryOff).arg(error)).toUtf8() + '\n';
    return withPolicy(a, T::kApiPolicy);
}

QString shown(const QString& peerText) {
    return PeerText::oneLine(peerText, T::kMaxParameterChars);
}

// The query's parameters, each at most once, only the known ones; else the reason.
std::optional<Parameters> parameters(const QByteArray& query, const QStringList& known,
                                     QString* reason) {
    Parameters out;
    const QUrlQuery q(QString::fromLatin1(query));
    // Names are compared after percent-decoding, so "%66rom" counts as "from". QUrlQuery leaves a
    // plus sign alone, so a zone such as +02:00 in a time arrives intact.
    for (const auto& [key, value] : q.queryItems(QUrl::FullyDecoded)) {
        // An unknown name is an error, so a misspelled parameter does not quietly yield the
        // default answer.
        if (!known.contains(key)) {
            *reason = QString::fromLatin1(T::kUnknownParameter).arg(shown(key));
            return std::nullopt;
        }
        // A repeated name is refused rather than letting the first or last value win. The scan
        // stays short, because out holds at most one entry per known name.
        for (const auto& [k, v] : out)
            if (k == key) {
                *reason = QString::fromLatin1(T::kRepeatedParameter).arg(shown(key));
                return std::nullopt;
            }
        out.append({key, value});
    }
    return out;
}

// A missing parameter gives nullopt, but one written without a value gives an empty string.
// Callers therefore use the default for a missing "to" and refuse "to=".
std::optional<QString> value(const Parameters& ps, const char* key) {
    for (const auto& [k, v] : ps)
        if (k == QLatin1String(key))
            return v;
    return std::nullopt;
}

qint64 nowMs() {
    return Clock::current().nowMs();
}

StatusSource::Ask pageAsk(qint64 chartMs) {
    StatusSource::Ask ask;
    for (const StatusPageHtml::Range& r : StatusPageHtml::ranges())
        ask.WindowsMs.append(r.Ms);
    ask.ChartMs = chartMs;
    // One column per pixel of plot width, which is 660: over 24 hours a column covers about 131
    // seconds.
    ask.ChartColumns = StatusChartSvg::plotWidth();
    ask.Events = kEvents;
    return ask;
}

} // namespace

bool StatusEndpoints::serves(const QByteArray& path) {
    return path == T::kPagePath || path == T::kStatusPath || path == T::kHistoryPath;
}

std::optional<HttpAnswer> StatusEndpoints::answer(const HttpRequest& request) {
    const QByteArray& path = request.Path;
    if (!serves(path))
        return std::nullopt;
    // HEAD takes the same route as GET, including the work of building the body, so its status and
    // headers match. Only HeadOnly differs.
    const bool head = request.Method == T::kHead;
    if (request.Method != H::kGet && !head) {
        HttpAnswer a;
        a.Status = H::kStatusMethodNotAllowed;
        a.Headers.append({QByteArray("Allow"), QByteArray(T::kAllow)});
        return withPolicy(a, T::kApiPolicy);
    }
    // serves() has passed, so a path that is neither the page nor the status must be the history.
    HttpAnswer a = path == T::kPagePath     ? page(request)
                   : path == T::kStatusPath ? status()
                                            : history(request);
    a.HeadOnly = head;
    return a;
}

std::optional<qint64> StatusEndpoints::parseTime(const QString& text) {
    // The length limit comes first, so neither the expression nor the date parser sees a long
    // text.
    if (text.isEmpty() || text.size() > T::kMaxParameterChars)
        return std::nullopt;
    // Twelve digits keep the product with 1000 far inside 64 bits. 1700000000 becomes
    // 1700000000000 ms; longer numbers go on to the ISO parser.
    static const QRegularExpression seconds(QStringLiteral("^[0-9]{1,12}$"));
    if (seconds.match(text).hasMatch())
        return text.toLongLong() * 1000;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // setTimeSpec keeps the clock reading and changes only its zone, so 12:00 stays 12:00. A
    // conversion would shift it by the server's offset.
    if (t.timeSpec() == Qt::LocalTime) // no zone written: UTC, as everything here
        t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

HttpAnswer StatusEndpoints::page(const HttpRequest& request) {
    QString reason;
    const std::optional<Parameters> ps = parameters(request.Query, {T::kRangeParameter}, &reason);
    if (!ps)
        return refused(reason);
    const QVector<StatusPageHtml::Range>& ranges = StatusPageHtml::ranges();
    // Read once, so that the choice of range and the length of the chart rest on the same moment.
    const qint64 now = nowMs();
    const std::optional<qint64> start = Source.dataStartMs();
    // The session's own range while it is shorter than the smallest standard one, so a few
    // minutes of data fill the chart instead of a sliver of it.
    const bool shortSession = start && now - *start < ranges.first().Ms;
    int chosen = -1;
    if (const std::optional<QString> r = value(*ps, T::kRangeParameter)) {
        // Gathers the accepted keys while searching, so a refusal can list them.
        QStringList keys{QLatin1String(T::kSessionRange)};
        for (int i = 0; i < ranges.size(); ++i) {
            keys.append(QLatin1String(ranges[i].Key));
            if (*r == QLatin1String(ranges[i].Key))
                chosen = i;
        }
        // Once the session has outgrown its own range, the key still works and gives the smallest
        // standard range, so a page left open or bookmarked is not refused.
        if (*r == QLatin1String(T::kSessionRange))
            chosen = shortSession ? StatusPageHtml::kSession : 0;
        else if (chosen < 0)
            return refused(QString::fromLatin1(T::kBadRange).arg(keys.join(QStringLiteral(", "))));
    } else if (shortSession) {
        chosen = StatusPageHtml::kSession;
    } else {
        // The smallest range that holds the data.
        chosen = int(ranges.size()) - 1;
        for (int i = 0; i < ranges.size(); ++i)
            if (!start || now - *start <= ranges[i].Ms) {
                chosen = i;
                break;
            }
    }
    // kSession is chosen only for a short session, which implies that start has a value. A session
    // 5 seconds old gets a chart of 30 seconds.
    const qint64 chartMs = chosen == StatusPageHtml::kSession
                               ? std::max(now - *start, kMinSessionChartMs)
                               : ranges[chosen].Ms;
    HttpAnswer a;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(T::kHtmlType)});
    a.Body = StatusPageHtml::render(Source.report(pageAsk(chartMs)), chosen);
    return withPolicy(a, QByteArray(T::kPagePolicy) + StatusPageHtml::styleSource());
}

HttpAnswer StatusEndpoints::status() {
    StatusSource::Ask ask;
    // One hour and 24 hours. The chart and event fields keep their defaults, unlike in pageAsk().
    ask.WindowsMs = {3600LL * 1000, 24LL * 3600 * 1000};
    HttpAnswer a;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(T::kJsonType)});
    a.Body = StatusJson::status(Source.report(ask));
    return withPolicy(a, T::kApiPolicy);
}

// More echoes than an answer holds: their minutes, or hours when the minutes are too many.
HttpAnswer StatusEndpoints::summaries(const QString& target, qint64 from, qint64 to, bool csv) {
    constexpr qint64 kMinuteMs = 60 * 1000;
    constexpr int kHourMinutes = 60;
    // An upper bound on the minutes touched: 10:00:30 to 10:02:30 is two minutes long but touches
    // 10:00, 10:01 and 10:02, so the result is 3.
    const qint64 minutes = (to - from + kMinuteMs - 1) / kMinuteMs + 1; // edges partly inside
    const bool byMinute = minutes <= T::kMaxRows;
    const char* resolution = byMinute ? T::kMinuteResolution : T::kHourResolution;
    QVector<SummaryRow> rows;
    QString error;
    if (!Source.summaries(target, from, to, byMinute ? 1 : kHourMinutes, T::kMaxRows, &rows,
                          &error))
        return unavailable(error);
    // More rows than the limit means that even this resolution does not fit. The request is
    // refused rather than answered with a list that is silently cut.
    if (rows.size() > T::kMaxRows)
        return refused(QString::fromLatin1(T::kTooManyRows).arg(T::kMaxRows));
    HttpAnswer a;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(csv ? T::kCsvType : T::kJsonType)});
    a.Body = csv ? StatusJson::summariesCsv(resolution, rows)
                 : StatusJson::summaries(target, from, to, resolution, rows);
    return withPolicy(a, T::kApiPolicy);
}

HttpAnswer StatusEndpoints::history(const HttpRequest& request) {
    QString reason;
    const std::optional<Parameters> ps =
        parameters(request.Query, {T::kTarget, T::kFrom, T::kTo, T::kFormat}, &reason);
    if (!ps)
        return refused(reason);

    // Without a format the answer is JSON, since csv is then false.
    const std::optional<QString> format = value(*ps, T::kFormat);
    if (format && *format != QLatin1String(T::kJson) && *format != QLatin1String(T::kCsv))
        return refused(QString::fromLatin1(T::kBadFormat));
    const bool csv = format && *format == QLatin1String(T::kCsv);

    // Only a watched target: the history is not a way to probe other names.
    QStringList watched;
    // The default ask is enough here, because only the host names are used.
    for (const TargetReport& t : Source.report({}).Targets)
        watched.append(t.Status.Host);
    const QString watchedText =
        watched.isEmpty() ? QString::fromLatin1(T::kNoTargets) : watched.join(QStringLiteral(", "));
    QString target;
    if (const std::optional<QString> t = value(*ps, T::kTarget)) {
        // The name must match a watched host exactly, including case. The refusal lists the names
        // that would work.
        if (!watched.contains(*t))
            return refused(QString::fromLatin1(T::kUnknownTarget).arg(shown(*t), watchedText));
        // From here on target is a name taken from the watched list or equal to one in it.
        target = *t;
    } else if (watched.size() == 1) {
        // With a single watched host the parameter can be left out; with none or several, the
        // request must name one and is refused.
        target = watched.first();
    } else {
        return refused(QString::fromLatin1(T::kNameTarget).arg(watchedText));
    }

    const qint64 now = nowMs();
    qint64 to = now;
    if (const std::optional<QString> t = value(*ps, T::kTo)) {
        const std::optional<qint64> ms = parseTime(*t);
        if (!ms)
            return refused(QString::fromLatin1(T::kBadTime).arg(shown(*t)));
        to = *ms;
    }
    // The default start is one hour before the end asked for, not before now: "to" at 12:00 alone
    // gives 11:00 to 12:00.
    qint64 from = to - 3600LL * 1000;
    if (const std::optional<QString> f = value(*ps, T::kFrom)) {
        const std::optional<qint64> ms = parseTime(*f);
        if (!ms)
            return refused(QString::fromLatin1(T::kBadTime).arg(shown(*f)));
        from = *ms;
    }
    // Equal times are refused as well. A "from" in the future without a "to" also ends here,
    // because the end is then now.
    if (from >= to)
        return refused(QString::fromLatin1(T::kEmptyRange));
    // The cast makes the product 64-bit: 25 days in milliseconds is 2,160,000,000, already too
    // much for an int. A range of exactly kMaxRangeDays is accepted.
    if (to - from > qint64(T::kMaxRangeDays) * 24 * 3600 * 1000)
        return refused(QString::fromLatin1(T::kRangeTooLong).arg(T::kMaxRangeDays));

    QVector<EchoRow> rows;
    QString error;
    if (!Source.echoes(target, from, to, T::kMaxRows, &rows, &error))
        return unavailable(error);
    // A size above the limit shows that the echoes do not fit, and these rows are dropped in
    // favour of summaries of the same range in the same format.
    if (rows.size() > T::kMaxRows)
        return summaries(target, from, to, csv);

    HttpAnswer a;
    a.Headers.append({QByteArray("Content-Type"), QByteArray(csv ? T::kCsvType : T::kJsonType)});
    // The JSON form also receives the target and the range; the CSV form gets the rows alone.
    a.Body = csv ? StatusJson::historyCsv(rows) : StatusJson::history(target, from, to, rows);
    return withPolicy(a, T::kApiPolicy);
}
