/*
 * Turns one fleet report into a complete HTML page and a JSON document. pages() renders both from
 * the same report, and ages are counted from its NowMs rather than from the clock, so the two show
 * the same moment. The HTML puts the shared targets before the site sections, while the JSON lists
 * sites first and verdicts after. Text from peers goes through HtmlText::escape or
 * StatusJson::string before it joins the output. A verdict's BySite and FreshBySite are indexed
 * like the report's Sites.
 */
#include "metrics/FleetPageHtml.h"

#include "metrics/FleetTexts.h"
#include "metrics/HtmlText.h"
#include "metrics/StatusJson.h"
#include "metrics/StatusPageHtml.h"

#include <QCryptographicHash>
#include <algorithm>

namespace T = FleetTexts;

namespace {

// Maps a state to one of four fixed words, so a peer's text never becomes part of a class
// attribute: "paused" gets the unknown class.
QByteArray stateClass(const QString& state) {
    for (const char* known : {T::kUp, T::kDown, T::kDegraded})
        if (state == QLatin1String(known))
            return known;
    return T::kUnknown;
}

// A known state in capitals; any other word a site sent, escaped as it came.
QByteArray stateWord(const QString& state) {
    // stateClass gives the same answer for the unknown state and for a foreign word, so the second
    // test tells them apart: "unknown" is shown in capitals, "paused" as sent.
    if (stateClass(state) != T::kUnknown || state == QLatin1String(T::kUnknown))
        return HtmlText::escape(state.toUpper());
    return HtmlText::escape(state);
}

QByteArray badge(const QString& state) {
    return "<span class=\"state " + stateClass(state) + "\">" + stateWord(state) + "</span>";
}

QByteArray roundTrip(const std::optional<double>& ms) {
    if (!ms)
        return "-";
    // Three decimals below 10 ms, one from there on: 0.4213 gives 0.421 ms and 23.46 gives 23.5
    // ms.
    return QByteArray::number(*ms, 'f', *ms < 10 ? 3 : 1) + " ms";
}

QByteArray since(const std::optional<qint64>& ms, qint64 now) {
    return ms ? StatusPageHtml::duration(now - *ms) : QByteArray("-");
}

QByteArray number(const std::optional<double>& v) {
    if (!v)
        return "null";
    QByteArray t = QByteArray::number(*v, 'f', 3);
    // Cuts trailing zeros and then a bare point: 12.500 becomes 12.5 and 10.000 becomes 10. The
    // test for a point stops the loop before it eats the zero of 10.
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.')))
        t.chop(1);
    return t;
}

QByteArray jsonTime(const std::optional<qint64>& ms) {
    return ms ? StatusJson::time(*ms) : QByteArray("null");
}

QByteArray jsonText(const QString& text) {
    return text.isEmpty() ? QByteArray("null") : StatusJson::string(text);
}

// Tells the verdicts as sentences first, then as a matrix with a row per target. A target judged
// down gets one line for all sites; the sites in CannotReach get a line each.
QByteArray shared(const FleetReport& r) {
    QByteArray out = "<section class=\"shared\" id=\"shared\"><h2>Targets several sites watch</h2>"
                     "<ul class=\"verdicts\">";
    for (const FleetVerdict& v : r.Verdicts) {
        const QByteArray host = HtmlText::escape(v.Host);
        if (v.Down)
            out += "<li class=\"verdict down\" data-target=\"" + host + "\">" +
                   HtmlText::escape(QString::fromLatin1(T::kTargetDown)
                                        .arg(v.Host)
                                        .arg(v.SeeDown)
                                        .arg(v.Watching)) +
                   "</li>";
        for (const QString& site : v.CannotReach)
            out += "<li class=\"verdict cannot\" data-target=\"" + host + "\">" +
                   HtmlText::escape(QString::fromLatin1(T::kCannotReach)
                                        .arg(QStringLiteral("site ") + site, v.Host)) +
                   "</li>";
    }
    // Columns only for the sites that watch one of these targets.
    QVector<int> columns;
    // Sites are the outer loop, so columns keep the report's order, and the break stops a second
    // verdict from adding the same column again. With sites 0 to 3 and no shared target watched by
    // site 1, columns holds 0, 2, 3.
    for (int i = 0; i < r.Sites.size(); ++i)
        for (const FleetVerdict& v : r.Verdicts)
            if (i < v.BySite.size() && !v.BySite[i].isEmpty()) {
                columns.append(i);
                break;
            }
    out += "</ul><div class=\"scroll\"><table class=\"matrix\"><tr><th>Target</th>";
    for (const int i : columns)
        out += "<th>" + HtmlText::escape(r.Sites[i].Name) + "</th>";
    out += "<th>Verdict</th></tr>";
    for (const FleetVerdict& v : r.Verdicts) {
        out += "<tr><td class=\"text\">" + HtmlText::escape(v.Host) + "</td>";
        for (const int i : columns) {
            // An empty state means not watched there. A watching site that is not fresh has its
            // old state withheld, as it no longer counts in the verdict.
            if (v.BySite[i].isEmpty())
                out += QByteArray("<td class=\"muted\">") + T::kNotWatched + "</td>";
            else if (!v.FreshBySite[i])
                out += QByteArray("<td class=\"muted\" title=\"not answered\">") + T::kNoAnswer +
                       "</td>";
            else
                out += "<td>" + badge(v.BySite[i]) + "</td>";
        }
        // The cell shows the verdict's own arithmetic: 2 of 3 watching sites seeing the target
        // down, with 2 needed, reads 2/3 (2 needed).
        out += "<td>" + badge(QLatin1String(v.Down ? T::kDown : T::kUp)) + " " +
               QByteArray::number(v.SeeDown) + "/" + QByteArray::number(v.Watching) + " (" +
               QByteArray::number(v.Needed) + " needed)</td></tr>";
    }
    return out + "</table></div></section>\n";
}

QByteArray site(const FleetSite& s, int index, qint64 now) {
    const QByteArray name = HtmlText::escape(s.Name);
    // The id is built from the index, so it stays unique whatever the name holds, but it shifts
    // when the order of sites changes.
    QByteArray out = "<section class=\"site\" id=\"site-" + QByteArray::number(index) +
                     "\" data-site=\"" + name + "\" data-fresh=\"" + (s.Fresh ? "true" : "false") +
                     "\"><h2>" + name + "</h2>\n";
    // A silent site that once answered keeps its last tables below this banner, so the banner is
    // what marks them as old.
    if (!s.Fresh) {
        out += "<p class=\"silent\">" + HtmlText::escape(FleetPageHtml::silence(s, now));
        if (!s.Problem.isEmpty())
            out += " <span class=\"reason\">(" + HtmlText::escape(s.Problem) + ")</span>";
        out += "</p>\n";
    }
    // Ending here keeps the page from saying "no witness" or "no targets" about a site that has
    // told nothing yet.
    if (!s.EverAnswered)
        return out + "</section>\n";
    out += "<p>Uplink: ";
    if (s.Uplink)
        out += badge(s.Uplink->State) +
               (s.Uplink->SinceMs ? " for " + since(s.Uplink->SinceMs, now) : QByteArray());
    else
        out += QByteArray("<span class=\"muted\">") + T::kNoWitness + "</span>";
    if (s.AnsweredMs)
        out += "; read <time>" + StatusPageHtml::time(*s.AnsweredMs) + "</time>";
    out += "</p>\n";
    if (s.Targets.isEmpty())
        return out + "<p>" + T::kNoTargets + "</p></section>\n";
    out += "<div class=\"scroll\"><table class=\"targets\"><tr><th>Target</th><th>State</th>"
           "<th>Since</th><th>Round trip</th><th>Loss 1 h</th></tr>";
    for (const FleetTarget& t : s.Targets) {
        // data-state keeps the site's own word, escaped, while the badge's class is limited to the
        // four known ones.
        out += "<tr data-host=\"" + HtmlText::escape(t.Host) + "\" data-state=\"" +
               HtmlText::escape(t.State) + "\"><td class=\"text\">" + HtmlText::escape(t.Host);
        if (!t.Reason.isEmpty())
            out += "<br><span class=\"reason\">" + HtmlText::escape(t.Reason) + "</span>";
        out += "</td><td>" + badge(t.State) + "</td><td>" + since(t.SinceMs, now) + "</td><td>" +
               roundTrip(t.RoundTripMs) + "</td><td>" +
               (t.LossPercent ? StatusPageHtml::percent(*t.LossPercent) : QByteArray("-")) +
               "</td></tr>";
    }
    out += "</table></div>";
    if (s.TargetsLeftOut > 0)
        out += "<p class=\"muted\">" +
               HtmlText::escape(QString::fromLatin1(T::kLeftOut).arg(s.TargetsLeftOut)) + "</p>";
    return out + "</section>\n";
}

} // namespace

// The same bytes are embedded in the page and hashed for its policy, so both must come from here:
// any difference between them makes the browser reject the style.
const QByteArray& FleetPageHtml::styleSheet() {
    static const QByteArray css =
        "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222;background:#fafafa}"
        "h1{font-size:1.4em;margin:0}header p{margin:.2em 0 1em;color:#666}"
        "section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:1em;"
        "margin-bottom:1em;max-width:900px}"
        "h2{font-size:1.2em;margin:0 0 .4em;overflow-wrap:anywhere}"
        ".state{padding:.1em .5em;border-radius:4px;color:#fff;font-size:.9em}"
        ".state.up{background:#2a8a2a}.state.down{background:#c62828}"
        ".state.degraded{background:#e08a00}.state.unknown{background:#888}"
        ".scroll{overflow-x:auto;max-width:100%}table{border-collapse:collapse;margin:.5em 0}"
        "th,td{padding:.2em .7em;text-align:right;border-bottom:1px solid #eee;"
        "white-space:nowrap}th:first-child,td.text{text-align:left}"
        "td.text{white-space:normal;overflow-wrap:anywhere;min-width:8em}"
        ".muted{color:#777}.reason{color:#555;font-size:.9em}"
        ".silent{background:#c62828;color:#fff;padding:.4em .7em;border-radius:4px;"
        "overflow-wrap:anywhere}.silent .reason{color:#fdd}"
        ".verdicts{padding-left:1.2em}.verdict{overflow-wrap:anywhere}"
        ".verdict.down{color:#c62828;font-weight:bold}.verdict.cannot{color:#b35c00}"
        "footer{color:#777;font-size:.9em}"
        "@media(max-width:600px){body{margin:.6em}section{padding:.6em}th,td{padding:.2em .35em}}";
    return css;
}

// Computed once, on first use. The single quotes belong to the CSP syntax, and the Base64 is taken
// of the raw 32-byte digest, not of its hex form.
const QByteArray& FleetPageHtml::styleSource() {
    static const QByteArray source =
        "'sha256-" + QCryptographicHash::hash(styleSheet(), QCryptographicHash::Sha256).toBase64() +
        "'";
    return source;
}

// Tells three cases apart: never answered with no failure noted, so not read yet; never answered
// after a failed read, which gives the time the silence began; and answered before, which gives
// how long the silence has lasted. The text comes back unescaped, so a caller putting it into HTML
// must escape it, as site() does.
QString FleetPageHtml::silence(const FleetSite& s, qint64 nowMs) {
    if (s.Fresh)
        return {};
    const QString who = QStringLiteral("site ") + s.Name;
    if (!s.EverAnswered && s.Problem.isEmpty())
        return who + QStringLiteral(": ") + QLatin1String(T::kNotReadYet);
    if (!s.EverAnswered)
        return QString::fromLatin1(T::kHasNeverAnswered)
            .arg(who, QString::fromLatin1(StatusPageHtml::time(s.SilentSinceMs)));
    return QString::fromLatin1(T::kHasNotAnswered)
        .arg(who, QString::fromLatin1(StatusPageHtml::duration(nowMs - s.SilentSinceMs)));
}

QByteArray FleetPageHtml::render(const FleetReport& r) {
    int fresh = 0;
    for (const FleetSite& s : r.Sites)
        fresh += s.Fresh ? 1 : 0;
    QByteArray out;
    // Reserved up front to limit regrowth: 10 sites give 65536 + 40960 = 106496 bytes. A larger
    // page still grows as needed.
    out.reserve(64 * 1024 + r.Sites.size() * 4096);
    // Nothing but styleSheet() may stand inside the style element, since the hash covers its whole
    // content. The reload interval never goes under kMinReloadSeconds, even when RefreshSeconds is
    // 0; the header below shows RefreshSeconds as it is.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta http-equiv=\"refresh\" content=\"" +
           QByteArray::number(std::max(r.RefreshSeconds, T::kMinReloadSeconds)) + "\"><title>" +
           T::kTitle + "</title><style>" + styleSheet() + "</style></head><body>\n";
    out += QByteArray("<header><h1>") + T::kTitle + "</h1><p>as of <time>" +
           StatusPageHtml::time(r.NowMs) + "</time>; " + QByteArray::number(fresh) + " of " +
           QByteArray::number(r.Sites.size()) + " sites answering; sites read every " +
           QByteArray::number(r.RefreshSeconds) + " s</p></header>\n";
    if (!r.Verdicts.isEmpty())
        out += shared(r);
    for (int i = 0; i < r.Sites.size(); ++i)
        out += site(r.Sites[i], i, r.NowMs);
    out += "<footer>JSON: <a href=\"/api/fleet\">/api/fleet</a>; this site: <a href=\"/\">/</a>"
           "</footer>\n</body></html>\n";
    return out;
}

QByteArray FleetPageHtml::json(const FleetReport& r) {
    QByteArray out = "{\"as_of\":" + StatusJson::time(r.NowMs) +
                     ",\"refresh_seconds\":" + QByteArray::number(r.RefreshSeconds) +
                     ",\"sites\":[";
    for (int i = 0; i < r.Sites.size(); ++i) {
        const FleetSite& s = r.Sites[i];
        // Wrapping the first key in a QByteArray makes + join byte strings, as two plain literals
        // cannot be added. Targets and verdicts below use the same form.
        out += (i ? "," : "") + QByteArray("{\"name\":") + StatusJson::string(s.Name) +
               ",\"address\":" + StatusJson::string(s.Address) +
               ",\"answering\":" + (s.Fresh ? "true" : "false") +
               ",\"answered_at\":" + jsonTime(s.AnsweredMs) + ",\"silent_since\":" +
               (s.Fresh ? QByteArray("null") : StatusJson::time(s.SilentSinceMs)) +
               ",\"problem\":" + jsonText(s.Problem) + ",\"uplink\":";
        if (s.Uplink)
            out += "{\"state\":" + StatusJson::string(s.Uplink->State) +
                   ",\"since\":" + jsonTime(s.Uplink->SinceMs) + "}";
        else
            out += "null";
        out += ",\"targets\":[";
        for (int t = 0; t < s.Targets.size(); ++t) {
            const FleetTarget& x = s.Targets[t];
            out += (t ? "," : "") + QByteArray("{\"host\":") + StatusJson::string(x.Host) +
                   ",\"state\":" + StatusJson::string(x.State) +
                   ",\"since\":" + jsonTime(x.SinceMs) + ",\"rtt_ms\":" + number(x.RoundTripMs) +
                   ",\"loss_1h\":" + number(x.LossPercent) + ",\"reason\":" + jsonText(x.Reason) +
                   "}";
        }
        out += "],\"targets_left_out\":" + QByteArray::number(s.TargetsLeftOut) + "}";
    }
    out += "],\"shared\":[";
    for (int i = 0; i < r.Verdicts.size(); ++i) {
        const FleetVerdict& v = r.Verdicts[i];
        out += (i ? "," : "") + QByteArray("{\"target\":") + StatusJson::string(v.Host) +
               ",\"verdict\":\"" + (v.Down ? T::kDown : "reachable") +
               "\",\"watching\":" + QByteArray::number(v.Watching) +
               ",\"see_down\":" + QByteArray::number(v.SeeDown) +
               ",\"needed\":" + QByteArray::number(v.Needed) + ",\"cannot_reach\":[";
        for (int c = 0; c < v.CannotReach.size(); ++c)
            out += (c ? "," : "") + StatusJson::string(v.CannotReach[c]);
        out += "],\"by_site\":{";
        bool first = true;
        // Sites that do not watch the target are left out of by_site, while a watching site whose
        // state is not current gets null.
        for (int s = 0; s < v.BySite.size() && s < r.Sites.size(); ++s) {
            if (v.BySite[s].isEmpty())
                continue;
            out += (first ? "" : ",") + StatusJson::string(r.Sites[s].Name) + ":" +
                   (v.FreshBySite[s] ? StatusJson::string(v.BySite[s]) : QByteArray("null"));
            // The index cannot decide the comma here, because skipped sites leave gaps: if site 0
            // is skipped, site 1 must come without one.
            first = false;
        }
        out += "}}";
    }
    return out + "]}\n";
}

FleetPages FleetPageHtml::pages(const FleetReport& report) {
    return {render(report), json(report)};
}
