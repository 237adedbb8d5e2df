#pragma once

#include "icmp/TracedPath.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The words for a target's path at an outage, against its last good path.
namespace PathReport {

// Every way of saying where the path stops, longest first, each one shorter than the one before:
// a channel short of room takes the first that fits. lastGood may be null (none taken yet).
QStringList outageForms(const QString& host, const TracedPath* lastGood, const TracedPath& now,
                        const QDateTime& since);
// The longest form of at most maxChars characters; "" when none fits.
QString fit(const QStringList& forms, int maxChars);
QString changed(const QString& host, int hop);

} // namespace PathReport
