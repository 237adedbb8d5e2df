/*
 * Writes status reports, echo rows and summary rows as JSON or CSV bytes by plain concatenation,
 * so the order of the code is the order of the keys and columns. The local helpers return either a
 * complete JSON value or, for silenced() and paths(), a run of further keys that begins with its
 * own comma and may be empty. Hosts, addresses and reasons pass through string(), and moments in
 * JSON through time(). A missing figure becomes null in JSON and an empty field in CSV.
 */
#include "metrics/StatusJson.h"

#include "metrics/StatusTexts.h"

#include <QDateTime>

namespace {

// Fixed notation, never an exponent, with trailing zeros trimmed: 12.5 is first 12.500 and ends as
// 12.5.
QByteArray number(const std::optional<double>& v, int decimals = 3) {
    if (!v)
        return "null";
    QByteArray t = QByteArray::number(*v, 'f', decimals);
    // The test for the point ends the trimming once the point itself is gone: 100.000 becomes 100
    // and keeps its last two zeros.
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.')))
        t.chop(1);
    return t;
}

QByteArray path(const std::optional<PathStatus>& p) {
    if (!p)
        return "null";
    QByteArray hops;
    for (int i = 0; i < p->Hops.size(); ++i) {
        const PathStatus::Hop& h = p->Hops[i];
        // Hops are numbered from 1 by their place in the list, so one without an address is still
        // written, with null, and the later numbers stay right.
        hops += (i ? "," : "") + QByteArray("{\"hop\":") + QByteArray::number(i + 1) +
                ",\"address\":" +
                (h.Address.isEmpty() ? QByteArray("null") : StatusJson::string(h.Address)) +
                ",\"rtt_ms\":" + number(h.RoundTripMs) +
                ",\"quiet\":" + (h.Quiet ? "true" : "false") + '}';
    }
    return "{\"taken\":" + StatusJson::time(p->TakenMs) +
           ",\"reached\":" + (p->Reached ? "true" : "false") + ",\"hops\":[" + hops + "]}";
}

// Only while windows or silences are set: otherwise the answer reads as it always did.
QByteArray silenced(const TargetStatus& t) {
    if (!t.HoldsShown)
        return {};
    // The key stays, as null, when holds are shown but this target is not held.
    if (!t.SilencedUntilMs)
        return ",\"silenced\":null";
    return ",\"silenced\":{\"until\":" + StatusJson::time(*t.SilencedUntilMs) + ",\"by\":" +
           (t.SilencedBy.isEmpty() ? QByteArray("\"silence\"") : StatusJson::string(t.SilencedBy)) +
           '}';
}

// Only a host whose path was traced has one: the rest read as they always did.
QByteArray paths(const TargetStatus& t) {
    if (!t.LastGoodPath && !t.OutagePath)
        return {};
    // One traced path is enough for both keys; the other then reads null.
    return ",\"path\":{\"last_good\":" + path(t.LastGoodPath) +
           ",\"at_outage\":" + path(t.OutagePath) + '}';
}

// hour and day may be null pointers, when the report has fewer windows, and their figures then
// read null. The state name is not escaped, so it must stay a plain word.
QByteArray target(const TargetStatus& t, const WindowFigures* hour, const WindowFigures* day) {
    return "{\"host\":" + StatusJson::string(t.Host) + ",\"state\":\"" +
           TargetStatus::stateName(t.St) +
           "\",\"since\":" + (t.SinceMs ? StatusJson::time(*t.SinceMs) : QByteArray("null")) +
           ",\"rtt_ms\":" + number(t.RoundTripMs) + ",\"last_reply\":" +
           (t.LastReplyMs ? StatusJson::time(*t.LastReplyMs) : QByteArray("null")) +
           ",\"loss_1h\":" + number(hour ? hour->LossPercent : std::nullopt) +
           ",\"availability_24h\":" + number(day ? day->AvailabilityPercent : std::nullopt) +
           ",\"reason\":" +
           (t.Reason.isEmpty() ? QByteArray("null") : StatusJson::string(t.Reason)) + silenced(t) +
           paths(t) + '}';
}

} // namespace

QByteArray StatusJson::string(const QString& text) {
    QByteArray out = "\"";
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029 || c == '<' || c == '>' ||
                   c == '&') {
            // Controls as escapes; markup characters too, so no reader can take it for HTML.
            out += "\\u" + QByteArray::number(c, 16).rightJustified(4, '0');
        } else {
            out += QString(ch).toUtf8();
        }
    }
    return out + '"';
}

// The quotes are part of the result. UTC gives the trailing Z: 0 is written as
// "1970-01-01T00:00:00.000Z".
QByteArray StatusJson::time(qint64 ms) {
    return '"' +
           QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() + '"';
}

QByteArray StatusJson::status(const StatusReport& report) {
    QByteArray out = "{\"targets\":[";
    for (int i = 0; i < report.Targets.size(); ++i) {
        const TargetReport& t = report.Targets[i];
        if (i)
            out += ',';
        // A window is known only by its position, so the size is checked before each address is
        // taken.
        out += target(t.Status, t.Windows.size() > 0 ? &t.Windows[0] : nullptr,
                      t.Windows.size() > 1 ? &t.Windows[1] : nullptr);
    }
    // The uplink is the witnesses as one: its state and since when.
    out += "],\"uplink\":";
    if (report.Uplink)
        out += QByteArray("{\"state\":\"") + TargetStatus::stateName(report.Uplink->St) +
               "\",\"since\":" +
               (report.Uplink->SinceMs ? time(*report.Uplink->SinceMs) : QByteArray("null")) + '}';
    else
        out += "null";
    return out + "}\n";
}

QByteArray StatusJson::history(const QString& host, qint64 fromMs, qint64 toMs,
                               const QVector<EchoRow>& rows) {
    QByteArray out;
    // Only an estimate to spare regrowth; a longer body still fits.
    out.reserve(64 + rows.size() * 72);
    out += "{\"target\":" + string(host) + ",\"from\":" + time(fromMs) + ",\"to\":" + time(toMs) +
           ",\"echoes\":[";
    for (int i = 0; i < rows.size(); ++i) {
        const EchoRow& r = rows[i];
        if (i)
            out += ',';
        // A lost echo gets null for both figures, whatever numbers its row holds.
        out += "\n{\"time\":" + time(r.TimeMs) + ",\"status\":\"" +
               (r.Replied ? StatusTexts::kCsvOk : StatusTexts::kCsvLost) +
               "\",\"rtt_ms\":" + (r.Replied ? number(r.RoundTripMs) : QByteArray("null")) +
               ",\"ttl\":" + (r.Replied ? QByteArray::number(r.Ttl) : QByteArray("null")) + '}';
    }
    return out + "]}\n";
}

// Unlike the JSON, round trips keep all three decimals here: 12.5 is written 12.500.
QByteArray StatusJson::historyCsv(const QVector<EchoRow>& rows) {
    QByteArray out;
    out.reserve(32 + rows.size() * 40);
    out += QByteArray(StatusTexts::kCsvHeader) + '\n';
    for (const EchoRow& r : rows) {
        out += QDateTime::fromMSecsSinceEpoch(r.TimeMs, Qt::UTC)
                   .toString(Qt::ISODateWithMs)
                   .toLatin1();
        out += ',';
        out += r.Replied ? StatusTexts::kCsvOk : StatusTexts::kCsvLost;
        out += ',';
        // The comma is already out, so a lost echo still has three fields, the last one empty.
        if (r.Replied)
            out += QByteArray::number(r.RoundTripMs, 'f', 3);
        out += '\n';
    }
    return out;
}

// resolution goes between quotes unescaped, so it must be a plain word.
QByteArray StatusJson::summaries(const QString& host, qint64 fromMs, qint64 toMs,
                                 const char* resolution, const QVector<SummaryRow>& rows) {
    QByteArray out;
    out.reserve(96 + rows.size() * 112);
    out += "{\"target\":" + string(host) + ",\"from\":" + time(fromMs) + ",\"to\":" + time(toMs) +
           ",\"resolution\":\"" + resolution + "\",\"rows\":[";
    for (int i = 0; i < rows.size(); ++i) {
        const SummaryRow& r = rows[i];
        if (i)
            out += ',';
        out += "\n{\"time\":" + time(r.TimeMs) + ",\"sent\":" + QByteArray::number(r.Sent) +
               ",\"received\":" + QByteArray::number(r.Received) +
               ",\"min_ms\":" + number(r.MinMs) + ",\"avg_ms\":" + number(r.AvgMs) +
               ",\"max_ms\":" + number(r.MaxMs) + '}';
    }
    return out + "]}\n";
}

QByteArray StatusJson::summariesCsv(const char* resolution, const QVector<SummaryRow>& rows) {
    QByteArray out;
    out.reserve(48 + rows.size() * 56);
    // The resolution is the heading of the time column. No comma is added after it, so
    // kSummaryCsvColumns has to begin with one.
    out += QByteArray(resolution) + StatusTexts::kSummaryCsvColumns + '\n';
    // A missing figure leaves its field empty, which keeps the later columns in place.
    auto ms = [](const std::optional<double>& v) {
        return v ? QByteArray::number(*v, 'f', 3) : QByteArray();
    };
    for (const SummaryRow& r : rows) {
        out += QDateTime::fromMSecsSinceEpoch(r.TimeMs, Qt::UTC)
                   .toString(Qt::ISODateWithMs)
                   .toLatin1();
        out += ',' + QByteArray::number(r.Sent) + ',' + QByteArray::number(r.Received) + ',' +
               ms(r.MinMs) + ',' + ms(r.AvgMs) + ',' + ms(r.MaxMs) + '\n';
    }
    return out;
}
