#include "app/HostRows.h"

#include "app/HostsTexts.h"
#include "history/TrayFigures.h"
#include "metrics/LastReplyText.h"
#include "platform/PeerText.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Down first: what needs a look leads; then what is not known yet, then the hosts that answer.
int rank(TargetStatus::State s) {
    switch (s) {
    case TargetStatus::State::Down:
        return 0;
    case TargetStatus::State::Up:
        return 2;
    default:
        return 1;
    }
}

QString stateText(TargetStatus::State s) {
    switch (s) {
    case TargetStatus::State::Down:
        return QString::fromLatin1(HostsTexts::kDown);
    case TargetStatus::State::Up:
        return QString::fromLatin1(HostsTexts::kUp);
    default:
        // Any other state by the name the page gives it ("unknown", ...).
        return QString::fromLatin1(TargetStatus::stateName(s));
    }
}

// Local time with its zone; the date too when it is not today's.
QString sinceText(const std::optional<qint64>& sinceMs, qint64 nowMs) {
    if (!sinceMs)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*sinceMs).toLocalTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime();
    const QString format = at.date() == now.date() ? QStringLiteral("HH:mm:ss t")
                                                   : QStringLiteral("yyyy-MM-dd HH:mm t");
    return at.toString(format);
}

// A host that is down has no present round trip: what it had is its last reply's, said with
// when it came, as the page says it (in the window's zone).
QString roundTripText(const TargetStatus& s, qint64 nowMs) {
    if (!s.RoundTripMs)
        return {};
    if (s.St != TargetStatus::State::Down)
        return LastReplyText::roundTrip(*s.RoundTripMs);
    if (!s.LastReplyMs)
        return QString::fromLatin1(HostsTexts::kLastRoundTrip)
            .arg(LastReplyText::roundTrip(*s.RoundTripMs));
    return LastReplyText::of(LastReplyText::time(*s.LastReplyMs, nowMs, Qt::LocalTime),
                             *s.RoundTripMs);
}

HostRow rowOf(const TargetStatus& s, qint64 nowMs) {
    HostRow r;
    r.Key = s.Host;
    r.Host = PeerText::oneLine(s.Host);
    r.State = stateText(s.St);
    r.Since = sinceText(s.SinceMs, nowMs);
    r.RoundTrip = roundTripText(s, nowMs);
    r.Down = s.St == TargetStatus::State::Down;
    // Alerts held: said beside the state, with the moment they go again.
    if (s.SilencedUntilMs) {
        r.State += QString::fromLatin1(HostsTexts::kSilencedUntil)
                       .arg(sinceText(s.SilencedUntilMs, nowMs));
        r.HeldBy = s.SilencedBy.isEmpty() ? QString::fromLatin1(HostsTexts::kHeldBySilence)
                                          : QString::fromLatin1(HostsTexts::kHeldByWindow)
                                                .arg(PeerText::oneLine(s.SilencedBy));
    }
    return r;
}

} // namespace

QVector<HostRow> HostRow::of(const QVector<TargetStatus>& hosts,
                             const std::optional<TargetStatus>& uplink,
                             const std::function<std::optional<double>(const QString&)>& hourLoss,
                             qint64 nowMs) {
    QVector<TargetStatus> sorted = hosts;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const TargetStatus& a, const TargetStatus& b) { return rank(a.St) < rank(b.St); });
    QVector<HostRow> rows;
    if (uplink) {
        HostRow r = rowOf(*uplink, nowMs);
        r.Key.clear();
        r.Host = QString::fromLatin1(HostsTexts::kUplink);
        r.RoundTrip.clear();
        r.Uplink = true;
        rows.append(r);
    }
    for (const TargetStatus& s : sorted) {
        HostRow r = rowOf(s, nowMs);
        if (const auto loss = hourLoss(s.Host))
            r.Loss = TrayFigures::percent(*loss) + QStringLiteral(" %");
        rows.append(r);
    }
    return rows;
}
