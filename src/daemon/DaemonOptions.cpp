/*
 * Reads the command line in one pass from left to right, then checks that the commands found may
 * stand together. Options with values move the index past them, and the one positional argument
 * becomes the host. Each error exit fills *error and returns a fresh DaemonOptions, so nothing
 * parsed before the error reaches the caller. A silence's host and duration are taken as plain
 * text, without a check of their form.
 */
#include "daemon/DaemonOptions.h"

#include "daemon/DaemonTexts.h"
#include "metrics/ListenAddress.h"
#include "probe/ProbeTarget.h"
#include "settings/MyUtils.h"

namespace T = DaemonTexts;

DaemonOptions DaemonOptions::parse(const QStringList& args, QString* error) {
    DaemonOptions o;
    // The argument is cut to 200 characters, so a huge one cannot swamp the message.
    auto fail = [&](const char* text, const QString& arg) {
        *error = QString::fromLatin1(text).arg(arg.left(200));
        return DaemonOptions{};
    };
    bool positionalOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // A lone "-" has size 1 and goes on to the host checks below, as does everything after
        // "--".
        if (!positionalOnly && a.startsWith(u'-') && a.size() > 1) {
            if (a == QLatin1String("--")) {
                positionalOnly = true;
                continue;
            }
            // Parsing goes on from here, so a bad argument further on still gives an error and
            // Help is lost with the rest.
            if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
                o.Help = true;
                continue;
            }
            if (a == QLatin1String("-V") || a == QLatin1String("--version")) {
                o.Version = true;
                continue;
            }
            if (a == QLatin1String("--set-password")) {
                o.SetPassword = true;
                continue;
            }
            if (a == QLatin1String("--test-alert")) {
                o.TestAlert = true;
                continue;
            }
            if (a == QLatin1String("--silence") || a == QLatin1String("--silence-clear")) {
                const bool clear = a == QLatin1String("--silence-clear");
                const int values = clear ? 1 : 2;
                // This refuses a repeated option as well as the pair, since there is room for one
                // silence only.
                if (o.Silence || o.SilenceClear) {
                    *error = QString::fromLatin1(T::kSilenceAlone);
                    return DaemonOptions{};
                }
                // An option where a value belongs means the value was left out.
                for (int v = 1; v <= values; ++v)
                    if (i + v >= args.size() || args.at(i + v).startsWith(QLatin1String("--")))
                        return fail(T::kMissingValue, a);
                // With "--silence db 2h" at index 0, db is read at 1 and 2h at 2; the loop's own
                // step then moves on to 3.
                o.SilenceHost = args.at(++i);
                if (!clear)
                    o.SilenceFor = args.at(++i);
                (clear ? o.SilenceClear : o.Silence) = true;
                continue;
            }
            // --name VALUE or --name=VALUE
            const qsizetype eq = a.indexOf(u'=');
            // Only the first "=" splits: "--dir=/a=b" gives the value "/a=b". "--silence=db"
            // matches nothing above and ends as an unknown option.
            const QString name = eq < 0 ? a : a.left(eq);
            if (name != QLatin1String("--dir") && name != QLatin1String("--metrics"))
                return fail(T::kUnknownOption, a);
            QString value;
            if (eq >= 0) {
                value = a.mid(eq + 1);
            } else {
                if (i + 1 >= args.size())
                    return fail(T::kMissingValue, name);
                value = args.at(++i);
            }
            if (value.isEmpty())
                return fail(T::kMissingValue, name);
            if (name == QLatin1String("--dir")) {
                o.Dir = value;
            } else {
                QString why;
                if (!ListenAddress::parse(value, &why)) {
                    if (why.isEmpty())
                        return fail(T::kBadMetrics, value);
                    *error = QStringLiteral("--metrics: ") + why;
                    return DaemonOptions{};
                }
                // Kept as text: Netvigild::startMetrics parses it again and would take a failure
                // there as metrics switched off, without a word, so a bad value has to be refused
                // here.
                o.Metrics = value;
            }
            continue;
        }
        if (!o.Host.isEmpty())
            return fail(T::kExtraArgument, a);
        if (ProbeTarget::looksLikeUrl(a)) {
            QString why;
            // The message below fills both places in one arg call, so a "%2" inside the URL itself
            // is not replaced by the reason.
            if (!ProbeTarget::parse(a, &why)) {
                *error = QString::fromLatin1(T::kBadUrl).arg(a.left(200), why);
                return DaemonOptions{};
            }
        } else if (!MyUtils::IsValidIPv4(a)) {
            return fail(T::kBadHost, a);
        }
        o.Host = a;
    }
    if (o.SetPassword && (!o.Host.isEmpty() || !o.Metrics.isEmpty())) {
        *error = QString::fromLatin1(T::kPasswordOnlyWithDir);
        return DaemonOptions{};
    }
    // "--set-password --test-alert" passes the check before this one and is refused here.
    if (o.TestAlert && (o.SetPassword || !o.Host.isEmpty() || !o.Metrics.isEmpty())) {
        *error = QString::fromLatin1(T::kTestAlertOnlyWithDir);
        return DaemonOptions{};
    }
    if ((o.Silence || o.SilenceClear) &&
        (o.SetPassword || o.TestAlert || !o.Host.isEmpty() || !o.Metrics.isEmpty())) {
        *error = QString::fromLatin1(T::kSilenceAlone);
        return DaemonOptions{};
    }
    error->clear();
    return o;
}
