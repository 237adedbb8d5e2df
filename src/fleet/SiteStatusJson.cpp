/*
 * Turns the bytes of a site's answer into the fields of a FleetSite. Nesting is measured on the
 * raw bytes before the JSON parser runs, then the top level is checked, then each target is copied
 * field by field through the small helpers. A bad field costs only itself: the helpers give an
 * empty text, no value or the unknown state. Results gather in locals, and the site is written
 * only after the last check that can fail.
 */
#include "fleet/SiteStatusJson.h"

#include "fleet/FleetReadTexts.h"
#include "metrics/FleetTexts.h"
#include "platform/PeerText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace T = FleetReadTexts;

namespace {

constexpr qsizetype kMaxTimeChars = 40;
constexpr double kMaxRoundTripMs = 3600.0 * 1000;
constexpr double kMaxPercent = 100.0;

// Cut before cleaning, so oneLine handles at most maxChars + 1 characters (254 for a host),
// however long the value is.
QString text(const QJsonValue& v, qsizetype maxChars) {
    return v.isString() ? PeerText::oneLine(v.toString().left(maxChars + 1), maxChars) : QString();
}

std::optional<qint64> time(const QJsonValue& v) {
    if (!v.isString() || v.toString().size() > kMaxTimeChars)
        return std::nullopt;
    // A time without a zone or offset is read as this machine's local time.
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
}

std::optional<double> figure(const QJsonValue& v, double max) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Out of range means no value, not a clamped one: a loss of 100 stays, 100.5 is dropped.
    return d >= 0 && d <= max ? std::optional<double>(d) : std::nullopt;
}

QString state(const QJsonValue& v) {
    const QString s = text(v, SiteStatusJson::kMaxStateChars).toLower();
    return s.isEmpty() ? QString::fromLatin1(FleetTexts::kUnknown) : s;
}

} // namespace

bool SiteStatusJson::tooDeep(const QByteArray& body, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool SiteStatusJson::read(const QByteArray& body, FleetSite* site, QString* problem) {
    if (tooDeep(body, kMaxDepth)) {
        *problem = QString::fromLatin1(T::kTooDeep).arg(kMaxDepth);
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (doc.isNull()) {
        *problem = QString::fromLatin1(T::kNotStatus).arg(error.errorString());
        return false;
    }
    const QJsonValue targets = doc.object().value(QLatin1String("targets"));
    if (!doc.isObject() || !targets.isArray()) {
        *problem = QString::fromLatin1(T::kNoTargets);
        return false;
    }
    QVector<FleetTarget> kept;
    QSet<QString> seen;
    int leftOut = 0;
    for (const QJsonValue& v : targets.toArray()) {
        // An entry that is not an object becomes an empty one, so it has no host and is skipped
        // below.
        const QJsonObject o = v.toObject();
        FleetTarget t;
        t.Host = text(o.value(QLatin1String("host")), kMaxHostChars);
        if (t.Host.isEmpty() || seen.contains(t.Host))
            continue;
        // Checked after duplicates are dropped: 300 different hosts give 256 kept and 44 left out.
        if (kept.size() >= kMaxTargets) {
            ++leftOut;
            continue;
        }
        seen.insert(t.Host);
        t.State = state(o.value(QLatin1String("state")));
        t.SinceMs = time(o.value(QLatin1String("since")));
        t.RoundTripMs = figure(o.value(QLatin1String("rtt_ms")), kMaxRoundTripMs);
        t.LossPercent = figure(o.value(QLatin1String("loss_1h")), kMaxPercent);
        t.Reason = text(o.value(QLatin1String("reason")), kMaxReasonChars);
        kept.append(t);
    }
    // Nothing fails from here on. The reset keeps an earlier read's uplink from outliving an
    // answer without one.
    site->Uplink.reset();
    if (const QJsonValue u = doc.object().value(QLatin1String("uplink")); u.isObject()) {
        FleetTarget up;
        up.State = state(u.toObject().value(QLatin1String("state")));
        up.SinceMs = time(u.toObject().value(QLatin1String("since")));
        site->Uplink = up;
    }
    site->Targets = kept;
    site->TargetsLeftOut = leftOut;
    return true;
}
