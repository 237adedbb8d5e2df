/*
 * Builds the sentences that say where a path stops during an outage, from the trace taken then
 * and, if there is one, the last good path. outageForms returns the wordings from longest to
 * shortest, and fit depends on that order: the first one within the limit is also the longest that
 * fits.
 */
#include "monitor/PathReport.h"

#include "monitor/PathTexts.h"
#include "platform/PeerText.h"

namespace T = PathTexts;

namespace {

// Addresses come from the wire's packets through our own formatting, but stay bounded.
QString shown(const QString& address) {
    return PeerText::oneLine(address, 64);
}

} // namespace

QStringList PathReport::outageForms(const QString& host, const TracedPath* lastGood,
                                    const TracedPath& now, const QDateTime& since) {
    const QString at = since.toLocalTime().toString(QLatin1String(T::kTimeFormat));
    if (now.reached)
        return {T::Reaches.arg(host).arg(now.hops.size()), T::ReachesShort};
    // The value 0 means that no hop answered, so next is then 1 and the wording names the first
    // hop as silent.
    const int last = now.lastAnswering();
    const int next = last + 1;
    const QString nextAddress = lastGood ? shown(lastGood->address(next)) : QString();
    if (last == 0) {
        QStringList forms;
        if (!nextAddress.isEmpty())
            forms << T::FirstSilent.arg(host, nextAddress, at);
        return forms << T::NoHop.arg(host, at) << T::NoHopShort;
    }
    const QString lastAddress = shown(now.address(last));
    QStringList forms;
    if (!nextAddress.isEmpty())
        forms << T::Stops.arg(host).arg(last).arg(lastAddress).arg(next).arg(nextAddress, at);
    forms << T::StopsNextUnknown.arg(host).arg(last).arg(lastAddress).arg(next).arg(at)
          << T::StopsNoTime.arg(host).arg(last).arg(lastAddress)
          << T::StopsShort.arg(last).arg(lastAddress) << T::StopsShortest.arg(last);
    return forms;
}

QString PathReport::fit(const QStringList& forms, int maxChars) {
    for (const QString& f : forms)
        if (f.size() <= maxChars)
            return f;
    return {};
}

QString PathReport::changed(const QString& host, int hop) {
    return T::Changed.arg(host).arg(hop);
}
