/*
 * Builds the whole status page as one HTML byte string from a StatusReport. render() writes the
 * header, the uplink line, an overview when there are several targets, a section for each target
 * and the recent events, with the local helpers supplying the pieces. ranges() ties several parts
 * together: its order gives the meaning of the chosen index, the chart links and the headings over
 * each target's window figures. The style sheet is embedded in the page, and styleSource() hashes
 * those same bytes. Hosts, hop addresses and reasons are escaped where they enter the markup,
 * while fixed texts go in as they are.
 */
#include "metrics/StatusPageHtml.h"

#include "metrics/HtmlText.h"
#include "metrics/LastReplyText.h"
#include "metrics/StatusChartSvg.h"
#include "metrics/StatusTexts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>

namespace T = StatusTexts;

namespace {

// The word for the reader only. Class names and data-state come from TargetStatus::stateName, so
// rewording here leaves the style rules working.
const char* stateWord(TargetStatus::State s) {
    switch (s) {
    case TargetStatus::State::Up:
        return T::kUp;
    case TargetStatus::State::Down:
        return T::kDown;
    case TargetStatus::State::Degraded:
        return T::kDegraded;
    default:
        return T::kUnknown;
    }
}

// There is no default, so a compiler that checks switches over enums can point out a kind added
// later; the empty text after the switch covers a value outside the list. The texts enter the page
// unescaped and must stay free of markup characters.
const char* eventText(StatusEvent::Kind k) {
    switch (k) {
    case StatusEvent::Kind::SessionStarted:
        return "Monitoring started";
    case StatusEvent::Kind::SessionStopped:
        return "Monitoring stopped";
    case StatusEvent::Kind::LinkDown:
        return "Link DOWN";
    case StatusEvent::Kind::LinkUp:
        return "Link UP";
    case StatusEvent::Kind::UplinkDown:
        return "Uplink DOWN";
    case StatusEvent::Kind::UplinkUp:
        return "Uplink UP";
    case StatusEvent::Kind::LinkDegraded:
        return "Link DEGRADED";
    case StatusEvent::Kind::LinkHealthy:
        return "Link HEALTHY";
    }
    return "";
}

QByteArray roundTrip(double ms) {
    return LastReplyText::roundTrip(ms).toLatin1();
}

// The last round trip: current while the host answers; while it is down, the last reply's,
// said as past with its time ("last reply 12:03:07 UTC, 38.0 ms"), the date too when not today.
QByteArray lastReply(const TargetStatus& st, qint64 nowMs) {
    if (!st.RoundTripMs)
        return {};
    // Without the time of the last reply there is nothing to date the figure by, so even a host
    // that is down gets the bare round trip.
    if (st.St != TargetStatus::State::Down || !st.LastReplyMs)
        return roundTrip(*st.RoundTripMs);
    const QString when = QStringLiteral("<time>") +
                         LastReplyText::time(*st.LastReplyMs, nowMs, Qt::UTC) +
                         QStringLiteral("</time>");
    // The time already carries its tags, so the result is HTML and must not be escaped again by
    // the caller.
    return LastReplyText::of(when, *st.RoundTripMs).toLatin1();
}

// The uplink (the witnesses as one) on a line above the targets: loud while it is down, for
// then every target's outage may be our own.
QByteArray uplink(const TargetStatus& u, qint64 nowMs) {
    // The state name is both a class, which the .uplink.down and .uplink.unknown rules select on,
    // and the data-state value. Any state but up or down gets the unknown wording.
    const char* state = TargetStatus::stateName(u.St);
    QByteArray out = QByteArray("<p class=\"uplink ") + state + "\" id=\"uplink\" data-state=\"" +
                     state + "\"><strong>" +
                     (u.St == TargetStatus::State::Down ? T::kUplinkDown
                      : u.St == TargetStatus::State::Up ? T::kUplinkUp
                                                        : T::kUplinkUnknown) +
                     "</strong>";
    // The length is counted to the report's own time, so it agrees with the "as of" time in the
    // header.
    if (u.SinceMs)
        out += " since <time>" + StatusPageHtml::time(*u.SinceMs) + "</time> (" +
               StatusPageHtml::duration(nowMs - *u.SinceMs) + ")";
    if (u.St == TargetStatus::State::Down)
        out += QByteArray(": ") + T::kUplinkDownNote;
    if (!u.Host.isEmpty())
        out += " <span class=\"muted\">(" + QByteArray(T::kWitnesses) + " " +
               HtmlText::escape(u.Host) + ")</span>";
    return out + "</p>\n";
}

// One hop of a traced path in its cell: who answered and in how long, or why no one did.
QByteArray hopCell(const std::optional<PathStatus>& p, int hop) {
    // A dash means that no path was recorded at all, unlike the blank cell below, which only means
    // that this path is shorter than the other one. hop counts from 0.
    if (!p)
        return "<td class=\"text\">-</td>";
    // Just past the last hop, a path that did not reach its target gets one "silent" cell, and the
    // rows after it stay blank. With three hops and no arrival, hop 3 says silent and hop 4 is
    // blank; had it arrived, both would be blank.
    if (hop >= p->Hops.size())
        return hop == p->Hops.size() && !p->Reached ? "<td class=\"text\">silent</td>"
                                                    : "<td class=\"text\"></td>";
    const PathStatus::Hop& h = p->Hops[hop];
    if (h.Address.isEmpty())
        return h.Quiet ? "<td class=\"text muted\">quiet</td>" : "<td class=\"text\">silent</td>";
    return "<td class=\"text\">" + HtmlText::escape(h.Address) +
           (h.RoundTripMs ? " <span class=\"muted\">" + roundTrip(*h.RoundTripMs) + "</span>"
                          : QByteArray()) +
           "</td>";
}

// The last good path beside the one at the outage, hop by hop, where the target was traced.
QByteArray paths(const TargetStatus& st) {
    if (!st.LastGoodPath && !st.OutagePath)
        return {};
    // A path that did not arrive counts one row more, to make room for the "silent" cell of
    // hopCell(). A missing path counts none.
    const auto length = [](const std::optional<PathStatus>& p) {
        return p ? int(p->Hops.size()) + (p->Reached ? 0 : 1) : 0;
    };
    // The longer column decides. A good path of five hops that arrived gives 5 and an outage path
    // of three that did not gives 4, so there are five rows: the outage column is silent in row 4
    // and blank in row 5.
    const int hops = std::max(length(st.LastGoodPath), length(st.OutagePath));
    QByteArray out = "\n<table class=\"path\"><tr><th>Hop</th><th class=\"text\">Last good path"
                     "</th><th class=\"text\">At the outage</th></tr>";
    for (int hop = 0; hop < hops; ++hop)
        out += "<tr><td>" + QByteArray::number(hop + 1) + "</td>" + hopCell(st.LastGoodPath, hop) +
               hopCell(st.OutagePath, hop) + "</tr>";
    return out + "</table>";
}

// A host whose alerts are held says so beside its state, until when and by what; the
// overview's row (narrow on a phone) gives the moment in its tip only.
QByteArray silenced(const TargetStatus& st, bool brief = false) {
    if (!st.SilencedUntilMs)
        return {};
    // The name is escaped here because it goes into the title attribute. Without a name the hold
    // is called a plain silence.
    const QByteArray by = st.SilencedBy.isEmpty()
                              ? QByteArray("silence")
                              : "maintenance " + HtmlText::escape(st.SilencedBy);
    const QByteArray until = StatusPageHtml::time(*st.SilencedUntilMs);
    if (brief)
        return " <span class=\"state unknown silenced\" title=\"" + by + " until " + until +
               "\">SILENCED</span>";
    return " <span class=\"state unknown silenced\" title=\"" + by + "\">SILENCED until <time>" +
           until + "</time></span>";
}

// With several targets, one row each first, so the state of many reads at a glance; each links
// to its own section below.
QByteArray overview(const StatusReport& report) {
    QByteArray out = "<section class=\"overview\"><table><tr><th>Target</th><th>State</th>"
                     "<th>Since</th><th>Round trip</th><th>Loss 1 h</th>"
                     "<th>Availability 24 h</th></tr>";
    // Counts the targets in report order, as render() does for the section ids; both must go on
    // counting alike, or the links lead to the wrong section.
    int index = 0;
    for (const TargetReport& t : report.Targets) {
        const TargetStatus& st = t.Status;
        const char* state = TargetStatus::stateName(st.St);
        // On a narrow screen the style sheet hides the heading row and prints each data-label
        // before its figure, so a label has to change together with its heading. Loss is taken
        // from the first window and availability from the second, each only if the report has that
        // window.
        out += "<tr class=\"" + QByteArray(state) + "\"><td class=\"text\"><a href=\"#target-" +
               QByteArray::number(index++) + "\">" + HtmlText::escape(st.Host) +
               "</a></td><td class=\"text\"><span class=\"state " + state + "\">" +
               stateWord(st.St) + "</span>" + silenced(st, true) +
               "</td><td data-label=\"Since\">" +
               (st.SinceMs ? StatusPageHtml::duration(report.NowMs - *st.SinceMs) : "-") +
               "</td><td class=\"rtt\" data-label=\"Round trip\">" +
               (st.RoundTripMs ? lastReply(st, report.NowMs) : "-") +
               "</td><td data-label=\"Loss 1 h\">" +
               (t.Windows.size() > 0 && t.Windows[0].LossPercent
                    ? StatusPageHtml::percent(*t.Windows[0].LossPercent)
                    : "-") +
               "</td><td data-label=\"Availability 24 h\">" +
               (t.Windows.size() > 1 && t.Windows[1].AvailabilityPercent
                    ? StatusPageHtml::percent(*t.Windows[1].AvailabilityPercent)
                    : "-") +
               "</td></tr>";
    }
    return out + "</table></section>\n";
}

} // namespace

// Built on the first call and kept, so the reference stays valid. The order must match
// TargetReport::Windows, since render() puts the label of entry w over window w. The LL suffix
// keeps the products in 64 bits: 30 days are 2592000000 ms, more than a 32-bit int can hold.
const QVector<StatusPageHtml::Range>& StatusPageHtml::ranges() {
    static const QVector<Range> r = {{"1h", "1 h", 3600LL * 1000},
                                     {"24h", "24 h", 24LL * 3600 * 1000},
                                     {"7d", "7 d", 7LL * 24 * 3600 * 1000},
                                     {"30d", "30 d", 30LL * 24 * 3600 * 1000}};
    return r;
}

// Put together once, so the page and the hash in styleSource() are made from the same bytes. The
// rules for narrow screens must stay last: they override earlier ones of equal weight, such as the
// body margin and the chart's max-width.
const QByteArray& StatusPageHtml::styleSheet() {
    static const QByteArray css =
        "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222;background:#fafafa}"
        "h1{font-size:1.4em;margin:0}header p{margin:.2em 0 1em;color:#666}"
        "section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:1em;"
        "margin-bottom:1em;max-width:800px}"
        "h2{font-size:1.2em;margin:0 0 .4em}.state{padding:.1em .5em;border-radius:4px;"
        "color:#fff;font-size:.9em}.state.up{background:#2a8a2a}.state.down{background:#c62828}"
        ".state.degraded{background:#e08a00}"
        ".state.unknown{background:#888}table{border-collapse:collapse;margin:.5em 0}"
        "th,td{padding:.2em .7em;text-align:right;border-bottom:1px solid #eee}"
        "th:first-child,td.text{text-align:left}nav a,nav strong{margin-right:.6em}"
        ".chart{display:block;margin-top:.5em;max-width:100%;height:auto}"
        ".chart .plot{fill:#fff;stroke:#bbb}.chart .grid{stroke:#eee}"
        ".chart text{font:11px sans-serif;fill:#555}.chart .yl{text-anchor:end}"
        ".chart .xl{text-anchor:middle}.chart .end{text-anchor:end}"
        ".chart .unit{fill:#333}"
        ".chart .range{stroke:#ddd;fill:none}.chart .smoke{stroke:#aaa;fill:none}"
        ".chart .loss{stroke:#e53935;stroke-opacity:.45;fill:none}"
        ".chart .median{fill:none;stroke-width:2}" +
        StatusChartSvg::styleRules() +
        ".key{margin:.3em 0 0;font-size:.85em;color:#555}.key .item{white-space:nowrap;"
        "margin-right:.5em}.key i{display:inline-block;width:.8em;height:.8em;margin-right:.2em;"
        "vertical-align:-.05em}"
        ".muted{color:#777}footer{color:#777;font-size:.9em}"
        ".uplink{max-width:800px;margin:0 0 1em;padding:.5em 1em;border-radius:6px;"
        "background:#eef5ee}.uplink.down{background:#c62828;color:#fff}"
        ".uplink.down .muted{color:#fdd}.uplink.unknown{background:#eee}"
        ".overview th:nth-child(2){text-align:left}"
        // A long host name wraps in the overview rather than push the table out of its box.
        "td{white-space:nowrap}.overview td:first-child{white-space:normal;"
        "overflow-wrap:anywhere;min-width:12em}.overview td.rtt{white-space:normal;min-width:10em}"
        "section{overflow-x:auto}"
        // A phone: the charts scroll inside their box at their own size, so the page never
        // runs off the screen and the axis text stays readable; the overview's rows become
        // cards, each figure named.
        "@media(max-width:600px){body{margin:.6em}section{padding:.6em}.chart{max-width:none}"
        ".figures th{white-space:nowrap}.overview table,.overview tbody,.overview tr{display:block}"
        ".overview tr:first-child{display:none}.overview tr{padding:.4em 0;"
        "border-bottom:1px solid #eee}.overview td{display:inline-block;border:0;"
        "padding:.1em .8em .1em 0;text-align:left}.overview td:first-child{display:block}"
        ".overview td[data-label]::before{content:attr(data-label) \": \";color:#777}}";
    return css;
}

// The form of a Content-Security-Policy hash source, single quotes included. A browser hashes
// exactly what stands between the style tags, so render() must put nothing there but styleSheet(),
// not even a line break.
const QByteArray& StatusPageHtml::styleSource() {
    static const QByteArray source =
        "'sha256-" + QCryptographicHash::hash(styleSheet(), QCryptographicHash::Sha256).toBase64() +
        "'";
    return source;
}

// For readers: no quotes and no milliseconds, unlike StatusJson::time. 0 reads "1970-01-01
// 00:00:00 UTC".
QByteArray StatusPageHtml::time(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               .toLatin1() +
           " UTC";
}

// Shows the largest unit that is not zero and the one below it, and drops the rest without
// rounding: 3725000 ms is 3725 s, so 1 h, 2 min and 5 s, shown as "1 h 2 min".
QByteArray StatusPageHtml::duration(qint64 ms) {
    // A start later than the report's time would give a negative length; it reads "0 s".
    qint64 s = std::max<qint64>(0, ms / 1000);
    const qint64 d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60;
    // Only now, since days, hours and minutes are taken from the full count of seconds.
    s %= 60;
    if (d)
        return QByteArray::number(d) + " d " + QByteArray::number(h) + " h";
    if (h)
        return QByteArray::number(h) + " h " + QByteArray::number(m) + " min";
    if (m)
        return QByteArray::number(m) + " min " + QByteArray::number(s) + " s";
    return QByteArray::number(s) + " s";
}

// At most three decimals, trailing zeros trimmed: 99.950 gives "99.95 %". The loop stops once the
// point is gone, so 100.000 gives "100 %" and not "1 %". Rounding comes first, so 99.9996 also
// reads "100 %".
QByteArray StatusPageHtml::percent(double value) {
    QByteArray t = QByteArray::number(value, 'f', 3);
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.')))
        t.chop(1);
    return t + " %";
}

// chosen is kSession or an index into ranges(). It selects the chart's label and which entry of
// the navigation is marked; the chart data itself comes ready in the report.
QByteArray StatusPageHtml::render(const StatusReport& report, int chosen) {
    const QVector<Range>& rs = ranges();
    // A choice out of range moves to the nearest valid one: with four ranges, 9 becomes 3, the 30
    // days. Below, kSession is tested before chosen is used as an index, as it has no entry in
    // ranges().
    chosen = std::clamp(chosen, int(kSession), int(rs.size()) - 1);
    const QLatin1String chartLabel(chosen == kSession ? T::kSessionLabel : rs[chosen].Label);
    QByteArray out;
    // A first size to spare repeated regrowth while the page is appended piece by piece, not a
    // limit.
    out.reserve(128 * 1024);
    // The refresh names no address, so the browser loads the same one again and a chosen ?range=
    // survives.
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta http-equiv=\"refresh\" content=\"" +
           QByteArray::number(T::kRefreshSeconds) + "\"><title>" + T::kTitle + "</title><style>" +
           styleSheet() + "</style></head><body>\n";
    // Every age on the page is counted to NowMs rather than to the clock, so a page served some
    // time after it was rendered still agrees with itself.
    out += QByteArray("<header><h1>") + T::kTitle + "</h1><p>as of <time>" + time(report.NowMs) +
           "</time>; refreshes every " + QByteArray::number(T::kRefreshSeconds) +
           " s</p></header>\n";
    // A problem does not end the page: whatever the report holds still follows.
    if (!report.Problem.isEmpty())
        out += "<p class=\"muted\">" + HtmlText::escape(report.Problem) + "</p>\n";
    if (report.Uplink)
        out += uplink(*report.Uplink, report.NowMs);
    if (report.Targets.isEmpty())
        out += QByteArray("<section><p>") + T::kNoTargetsWatched + "</p></section>\n";
    // A single target needs no overview, as its own section shows the same figures.
    if (report.Targets.size() > 1)
        out += overview(report);

    int index = 0;
    for (const TargetReport& t : report.Targets) {
        const TargetStatus& st = t.Status;
        // Escaped once for both uses below, the data-host attribute and the heading.
        const QByteArray host = HtmlText::escape(st.Host);
        out += "<section class=\"target\" id=\"target-" + QByteArray::number(index++) +
               "\" data-host=\"" + host + "\" data-state=\"" + TargetStatus::stateName(st.St) +
               "\"><h2>";
        out += "<span class=\"host\">" + host + "</span> <span class=\"state " +
               TargetStatus::stateName(st.St) + "\">" + stateWord(st.St) + "</span>" +
               silenced(st) + "</h2>\n<p>";
        if (st.SinceMs)
            out += "since <time>" + time(*st.SinceMs) + "</time> (" +
                   duration(report.NowMs - *st.SinceMs) + ")";
        else
            out += "<span class=\"muted\">no state yet</span>";
        // Both values are required, because lastReply() without a reply time returns a bare
        // number, which would stand here with no words to explain it. Those cases take the
        // labelled form below.
        if (st.St == TargetStatus::State::Down && st.LastReplyMs && st.RoundTripMs)
            out += "; " + lastReply(st, report.NowMs);
        else
            out += "; last round trip: " +
                   (st.RoundTripMs ? roundTrip(*st.RoundTripMs) : QByteArray("none"));
        if (!st.Reason.isEmpty())
            out += "<br><span class=\"reason\">" + HtmlText::escape(st.Reason) + "</span>";
        out += "</p>\n<table class=\"figures\"><tr><th></th>";
        // Headings come from ranges() and cells from Windows, matched by position only. The second
        // bound keeps rs[w] inside the list; the rows below have one cell for each window, so
        // columns line up only while there are no more windows than ranges.
        for (int w = 0; w < t.Windows.size() && w < rs.size(); ++w)
            out += QByteArray("<th>") + rs[w].Label + "</th>";
        out += "</tr><tr><th>Loss</th>";
        // A dash means that there is no figure, which is not the same as a loss of 0 %.
        for (const WindowFigures& f : t.Windows)
            out += "<td>" + (f.LossPercent ? percent(*f.LossPercent) : QByteArray("-")) + "</td>";
        out += "</tr><tr><th>Availability</th>";
        for (const WindowFigures& f : t.Windows)
            out += "<td>" +
                   (f.AvailabilityPercent ? percent(*f.AvailabilityPercent) : QByteArray("-")) +
                   "</td>";
        // Degraded time apart from down time, where a window holds some.
        if (std::any_of(t.Windows.begin(), t.Windows.end(),
                        [](const WindowFigures& f) { return f.DegradedPercent.has_value(); })) {
            // One window with a figure brings in the row for all of them, and the others show a
            // dash.
            out += "</tr><tr><th>Degraded</th>";
            for (const WindowFigures& f : t.Windows)
                out += "<td>" +
                       (f.DegradedPercent ? percent(*f.DegradedPercent) : QByteArray("-")) +
                       "</td>";
        }
        out += "</tr></table>\n<nav>Chart: ";
        // The session is named only while it is the one shown. Since it is not in ranges(), the
        // loop below offers no link to it.
        if (chosen == kSession)
            out += QByteArray("<strong>") + T::kSessionLabel + "</strong>";
        // The current range is plain strong text and the others are links. These hold only a
        // query, so they stay on the page's own path; Key goes in as it is and must need no
        // escaping in an address.
        for (int r = 0; r < rs.size(); ++r)
            out += r == chosen
                       ? QByteArray("<strong>") + rs[r].Label + "</strong>"
                       : QByteArray("<a href=\"?range=") + rs[r].Key + "\">" + rs[r].Label + "</a>";
        out += "</nav>\n";
        // Both values go into a single arg() call, which fills the places in one pass. With two
        // chained calls, a host containing "%2" would have the range label put into its name.
        out += StatusChartSvg::render(
            t.Chart, QStringLiteral("Round trip and loss of %1, last %2").arg(st.Host, chartLabel));
        out += StatusChartSvg::legend();
        // Adds nothing for a target without a recorded path.
        out += paths(st);
        out += "\n</section>\n";
    }

    // Events are listed in the order the report gives them, for all targets together, so each row
    // names its host.
    out += "<section class=\"events\"><h2>Recent events</h2>";
    if (report.Events.isEmpty()) {
        out += "<p class=\"muted\">none</p>";
    } else {
        out += "<table>";
        for (const StatusEvent& e : report.Events)
            out += "<tr><td class=\"text\"><time>" + time(e.TimeMs) +
                   "</time></td><td class=\"text\">" + eventText(e.What) +
                   "</td><td class=\"text host\">" + HtmlText::escape(e.Host) + "</td></tr>";
        out += "</table>";
    }
    // The ampersands of the sample query are written as entities, because this is HTML text; the
    // reader sees plain ones.
    out += "</section>\n<footer>JSON: <a href=\"/api/status\">/api/status</a>, "
           "<a href=\"/api/history\">/api/history</a>?target=&amp;from=&amp;to=&amp;format=csv; "
           "Prometheus: <a href=\"/metrics\">/metrics</a></footer>\n</body></html>\n";
    return out;
}
