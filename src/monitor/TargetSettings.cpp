/*
 * Reads the watched hosts and the rule numbers from the configuration, checks them and writes them
 * back. read() sends each listed host through the URL parser or checkHost(), drops repeats by
 * hostKey(), and reports refused entries in problems while keeping the rest. ruleFor() and
 * connectRule() then derive the fast rule for a host from the stored numbers. hostKey() also
 * serves the watching code as the test of whether two spellings mean one host.
 */
#include "monitor/TargetSettings.h"

#include "monitor/FastRuleTexts.h"
#include "monitor/TargetTexts.h"
#include "probe/ProbeTarget.h"
#include "settings/ConfFile.h"
#include "settings/MyUtils.h"

#include <QHostAddress>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace T = TargetTexts;

namespace {

// The limit to codes below 128 is needed because isDigit() also accepts digits of other scripts.
// An empty string gives true, so callers rule that out first: checkHost() by its own test,
// isHostName() through isLabel().
bool allDigitsAndDots(const QString& s) {
    for (QChar c : s)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
            return false;
    return true;
}

// A label is 1 to 63 ASCII letters, digits or hyphens, with no hyphen at either end. The empty
// test must come first, as front() and back() need a character.
bool isLabel(QStringView label) {
    if (label.isEmpty() || label.size() > 63)
        return false;
    if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-'))
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isHostName(const QString& host) {
    // One trailing dot, the root of a full name, is allowed and cut: "example.com." passes. "a..b"
    // and "example.com.." still split into an empty label and are refused.
    QString name = host;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!isLabel(l))
            return false;
    // An all-numeric last label is an address that did not parse, not a name.
    return !allDigitsAndDots(labels.last());
}

// Splits a comma-separated value, checks each host and drops repeats; a bad one or one over
// max is named in problems.
// A refused URL is named without its user and password: the complaint goes to the list and
// the log, and a login there is a secret even when it is in the wrong place.
QString shownHost(const QString& host) {
    const qsizetype from = host.indexOf(QLatin1String("://"));
    if (from < 0)
        return host;
    const qsizetype start = from + 3;
    // end becomes the first slash, question mark or hash after the scheme, so an @ further on, in
    // a path or query, is not taken for the end of a login.
    qsizetype end = host.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = host.indexOf(c, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'), end - 1);
    return at >= start ? host.left(start) + host.mid(at + 1) : host;
}

// The checks run in a fixed order: validity, repeat, limit. So neither a bad host nor a repeat
// uses up a place, and a repeat is dropped silently even when the list is full. With max 2, "a, A,
// b, c" keeps a and b, and only c is reported as over the limit.
QStringList readHosts(const ConfFile& conf, const QString& key, int max, const QString& overLimit,
                      QStringList* problems) {
    QStringList hosts;
    if (!conf.contains(key))
        return hosts;
    QSet<QString> seen;
    const QStringList items = conf.value(key).split(QLatin1Char(','));
    for (const QString& item : items) {
        const QString host = item.trimmed();
        if (host.isEmpty())
            continue; // "targets=" is none; a trailing comma is no host
        // An empty why is what lets a host through: the parser's result is not used here, only the
        // reason it leaves.
        QString why;
        if (ProbeTarget::looksLikeUrl(host))
            ProbeTarget::parse(host, &why); // its own words after UrlExpected
        else
            why = TargetSettings::checkHost(host);
        if (!why.isEmpty()) {
            const QString& expected =
                ProbeTarget::looksLikeUrl(host) ? T::UrlExpected : T::HostExpected;
            ConfFile::complain(problems, key, shownHost(host),
                               expected + QStringLiteral(" (") + why + QLatin1Char(')'));
            continue;
        }
        const QString k = TargetSettings::hostKey(host);
        if (seen.contains(k))
            continue;
        if (hosts.size() >= max) {
            ConfFile::complain(problems, key, host, overLimit);
            continue;
        }
        seen.insert(k);
        hosts.append(host);
    }
    return hosts;
}

} // namespace

// The order of the tests matters. URLs come first because they contain a colon and would otherwise
// be tried as IPv6; the length limit below does not apply to them. Digits and dots alone must form
// an IPv4 address and are never tried as a name.
QString TargetSettings::checkHost(const QString& host) {
    if (host.isEmpty())
        return T::HostEmpty;
    if (ProbeTarget::looksLikeUrl(host)) {
        QString why;
        return ProbeTarget::parse(host, &why) ? QString() : T::UrlRefused.arg(why);
    }
    if (host.size() > kMaxHostLength)
        return T::HostTooLong;
    if (allDigitsAndDots(host))
        return MyUtils::IsValidIPv4(host) ? QString() : T::HostBadAddress;
    // A colon cannot occur in a host name, so only an IPv6 literal is accepted here: "::1" passes,
    // while "host:80" is refused as a bad name.
    if (host.contains(QLatin1Char(':'))) {
        QHostAddress a;
        return a.setAddress(host) && a.protocol() == QAbstractSocket::IPv6Protocol ? QString()
                                                                                   : T::HostBadName;
    }
    return isHostName(host) ? QString() : T::HostBadName;
}

QString TargetSettings::hostKey(const QString& host) {
    if (ProbeTarget::looksLikeUrl(host))
        return QUrl(host).toString(QUrl::NormalizePathSegments); // scheme and host in lower case
    if (host.contains(QLatin1Char(':'))) {
        const QHostAddress a(host);
        if (!a.isNull())
            return a.toString();
    }
    QString k = host.toLower();
    if (k.endsWith(QLatin1Char('.')))
        k.chop(1);
    return k;
}

TargetSettings TargetSettings::read(const ConfFile& conf, QStringList* problems) {
    TargetSettings s;
    s.Targets =
        readHosts(conf, QLatin1String(T::kTargetsKey), kMaxTargets, T::TooManyTargets, problems);
    s.Witness = readHosts(conf, QLatin1String(T::kWitnessKey), kMaxWitnesses, T::TooManyWitnesses,
                          problems);
    s.Fast = conf.boolValue(QLatin1String(T::kFastKey), false, problems);
    namespace F = FastRuleTexts;
    const QString rate = QLatin1String(F::kRateKey);
    const QString lost = QLatin1String(F::kLostKey);
    s.Rule.Rate = conf.intValue(rate, FastRule::kDefaultRate, FastRule::kMinRate,
                                FastRule::kMaxRate, problems);
    s.Rule.Lost = conf.intValue(lost, FastRule::kDefaultLost, FastRule::kMinLost,
                                FastRule::kMaxLost, problems);
    // Looks at whether the keys are present, not at their values, so a rate written out in the
    // file counts as named even when it equals the default.
    s.RuleNamed = conf.contains(rate) || conf.contains(lost);
    s.UpAfter = conf.intValue(QLatin1String(F::kUpAfterKey), 1, 1, kMaxUpAfter, problems);
    s.FlapChanges =
        conf.intValue(QLatin1String(F::kFlapChangesKey), 0, 0, kMaxFlapChanges, problems);
    // The range given above starts at 0, since 0 means off, and so lets through a value of 1,
    // which is under kMinFlapChanges. That is reported and flap detection stays off.
    if (s.FlapChanges > 0 && s.FlapChanges < kMinFlapChanges) {
        ConfFile::complain(problems, QLatin1String(F::kFlapChangesKey),
                           QString::number(s.FlapChanges), F::FlapChangesExpected);
        s.FlapChanges = 0;
    }
    s.FlapMinutes =
        conf.intValue(QLatin1String(F::kFlapMinutesKey), 10, 1, kMaxFlapMinutes, problems);
    s.ConnectsPerSecond =
        conf.intValue(QLatin1String(T::kConnectsPerSecondKey), kConnectsPerSecondDefault, 1,
                      kConnectsPerSecondMax, problems);
    // Read only when present, because the accepted range starts at kMinLost while an absent key
    // must leave ConnectLost at 0, which connectRule() takes as not set.
    const QString connectLost = QLatin1String(T::kConnectLostKey);
    if (conf.contains(connectLost))
        s.ConnectLost =
            conf.intValue(connectLost, 0, FastRule::kMinLost, FastRule::kMaxLost, problems);
    s.ConnectRuleNamed =
        conf.contains(QLatin1String(T::kConnectsPerSecondKey)) || conf.contains(connectLost);
    return s;
}

// Starts from the general rule and only lowers its rate. A Rate of 4 with ConnectsPerSecond 3
// gives 3; with ConnectsPerSecond 9 the bound makes it 5, and the 4 stands. The bound also covers
// settings filled in without read().
FastRule TargetSettings::connectRule() const {
    FastRule rule = Rule;
    rule.Rate = std::min(rule.Rate, qBound(1, ConnectsPerSecond, kConnectsPerSecondMax));
    if (ConnectLost > 0)
        rule.Lost = ConnectLost;
    return rule;
}

// Plain names and addresses skip the parser. A URL that does not parse, or whose kind opens no
// connection, gets the general rule.
FastRule TargetSettings::ruleFor(const QString& host) const {
    if (!ProbeTarget::looksLikeUrl(host))
        return Rule;
    QString why;
    const auto target = ProbeTarget::parse(host, &why);
    return target && target->connects() ? connectRule() : Rule;
}

// The host lists and the fast flag are written even when empty or false. readHosts() trims the
// items, so the space after each comma does no harm on the way back.
void TargetSettings::write(ConfFile& conf) const {
    const QString sep = QStringLiteral(", ");
    conf.setValue(QLatin1String(T::kTargetsKey), Targets.join(sep));
    conf.setValue(QLatin1String(T::kWitnessKey), Witness.join(sep));
    conf.setValue(QLatin1String(T::kFastKey),
                  Fast ? QStringLiteral("true") : QStringLiteral("false"));
    // The newer keys are written when set, so a file without them stays without them.
    namespace F = FastRuleTexts;
    // A key already in the file is overwritten even with a default value; otherwise the old number
    // would come back at the next read.
    const auto setIf = [&conf](const char* key, bool set, int value) {
        if (set || conf.contains(QLatin1String(key)))
            conf.setValue(QLatin1String(key), QString::number(value));
    };
    // The rule's own defaults are the measure for the rate and the lost count. The 1, 0 and 10
    // below must stay equal to the defaults in read() and in the struct, or a value left out here
    // would be read back as a different one.
    const FastRule plain;
    setIf(F::kRateKey, Rule.Rate != plain.Rate, Rule.Rate);
    setIf(F::kLostKey, Rule.Lost != plain.Lost, Rule.Lost);
    setIf(F::kUpAfterKey, UpAfter != 1, UpAfter);
    setIf(F::kFlapChangesKey, FlapChanges != 0, FlapChanges);
    setIf(F::kFlapMinutesKey, FlapMinutes != 10, FlapMinutes);
    // Written only when set, so that a file without it stays as it was.
    if (ConnectsPerSecond != kConnectsPerSecondDefault)
        conf.setValue(QLatin1String(T::kConnectsPerSecondKey), QString::number(ConnectsPerSecond));
    if (ConnectLost > 0)
        conf.setValue(QLatin1String(T::kConnectLostKey), QString::number(ConnectLost));
}
