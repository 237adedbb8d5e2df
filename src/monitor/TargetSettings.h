#pragma once

#include "monitor/FastRule.h"

#include <QStringList>

class ConfFile;

// The [monitor] section of Netvigil.conf: hosts watched beside the main one, the witnesses
// beyond our own uplink, and the fast rule. Unset, the program watches its one host as before.
struct TargetSettings {
    static constexpr int kMaxTargets = 100;
    static constexpr int kMaxWitnesses = 10;
    static constexpr int kMaxHostLength = 253;
    // New connections a second to one TCP or HTTP target by the fast rule.
    static constexpr int kConnectsPerSecondDefault = 1;
    static constexpr int kConnectsPerSecondMax = 5;

    QStringList Targets; // as configured, duplicates dropped
    QStringList Witness;
    bool Fast = false;
    FastRule Rule;          // fast_rate=, fast_lost=
    bool RuleNamed = false; // either of them is in the file: the bound is said at start
    int UpAfter = 1;        // replies in a row before a host that was down is up
    int FlapChanges = 0;    // more state changes than this in FlapMinutes: flapping; 0 off
    int FlapMinutes = 10;
    static constexpr int kMaxUpAfter = 100;
    static constexpr int kMinFlapChanges = 2;
    static constexpr int kMaxFlapChanges = 1000;
    static constexpr int kMaxFlapMinutes = 1440;
    int ConnectsPerSecond = kConnectsPerSecondDefault;
    // Lost in a row for DOWN of a TCP or HTTP target by the fast rule; 0: the rule's count.
    int ConnectLost = 0;
    // connects_per_second= or connect_lost= is in the file: their bound is said at start.
    bool ConnectRuleNamed = false;

    // The fast rule a host is judged by: a kind that opens a connection per probe (TCP, HTTP)
    // at most ConnectsPerSecond probes a second (never above the rule's rate), down after
    // ConnectLost when set.
    FastRule ruleFor(const QString& host) const;
    FastRule connectRule() const;

    // A host that does not pass checkHost, or one over the limit, is named in problems and
    // left out; the rest are kept.
    static TargetSettings read(const ConfFile& conf, QStringList* problems);
    void write(ConfFile& conf) const;
    // "" when host is an IPv4 or IPv6 literal, a host name or a probe URL (tcp://, http://,
    // https://, dns://), else why not.
    static QString checkHost(const QString& host);
    // The same host however it is written (case of a name, zeros of an IPv6 literal, case of a
    // URL's scheme and host).
    static QString hostKey(const QString& host);
};
