#pragma once

#include "fixtures/NetnsTopology.h"

#include <QStringList>

namespace nvbench {

// A silent cut of the topology's target: an nftables rule in its namespace that drops every
// echo request while the link stays up.
class TargetCut {
public:
    explicit TargetCut(nvtest::NetnsTopology& net) : net_(net) {}

    // The table and chain the cut goes in.
    bool prepare() {
        return nft(QStringLiteral("add table inet nvbench")) &&
               nft(QStringLiteral(
                   "add chain inet nvbench in { type filter hook input priority 0; }"));
    }
    bool cut() {
        return nft(QStringLiteral("add rule inet nvbench in icmp type echo-request drop"));
    }
    bool restore() { return nft(QStringLiteral("flush chain inet nvbench in")); }

private:
    bool nft(const QString& rule) {
        return net_.run(net_.targetNamespace(), {QStringLiteral("nft"), rule});
    }

    nvtest::NetnsTopology& net_;
};

} // namespace nvbench
