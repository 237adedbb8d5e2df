#pragma once

// A TargetSet in fast mode on the real echo engine, watching the target behind the router in
// network namespaces of the test's own; nftables rules in the target's namespace drop echo
// requests (a silent cut, or random loss: this kernel has no netem), or a scripted responder
// leaves a burst of them unanswered.

#include "fixtures/NetnsTopology.h"
#include "icmp/HostEchoes.h"
#include "monitor/TargetSet.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct FastTargetRig {
    std::unique_ptr<nvtest::NetnsTopology> net;
    std::unique_ptr<HostEchoes> echoes;
    TargetSet targets;
    const QString host = nvtest::NetnsTopology::targetAddress();
    // When the set said so, on the program's own clock (ms since the epoch).
    std::vector<qint64> downAt, upAt;
    int echoesJudged = 0;
    int echoesLost = 0;

    QStringList lines;

    // Builds the namespaces and starts watching by the fast rule of base (its defaults unless
    // given); with responder, the target's replies come from the scripted responder instead of
    // its kernel. False with the reason in *error.
    bool start(QString* error, TargetSettings base = {}, bool responder = false) {
        net = nvtest::NetnsTopology::create(error);
        if (!net)
            return false;
        if (responder && !net->startResponder(0)) {
            *error = net->lastError();
            return false;
        }
        QString remedy;
        echoes = HostEchoes::open(error, &remedy);
        if (!echoes)
            return false;
        TargetSettings s = base;
        s.Targets = {host};
        s.Fast = true;
        targets.setSettings(s);
        QObject::connect(&targets, &TargetSet::line, [this](const QString& l) { lines << l; });
        QObject::connect(&targets, &TargetSet::LinkWentDown,
                         [this] { downAt.push_back(QDateTime::currentMSecsSinceEpoch()); });
        QObject::connect(&targets, &TargetSet::LinkCameUp,
                         [this] { upAt.push_back(QDateTime::currentMSecsSinceEpoch()); });
        QObject::connect(&targets, &TargetSet::EchoJudged, [this](const EchoOutcome& o) {
            ++echoesJudged;
            echoesLost += o.Success ? 0 : 1;
        });
        targets.start(*echoes, 2, 1000);
        return true;
    }
    bool nft(const QString& rule) {
        return net->run(net->targetNamespace(), {QStringLiteral("nft"), rule});
    }
    // An input chain of our own in the target's namespace, where the rules go.
    bool addChain() {
        return nft(QStringLiteral("add table inet nvloss")) &&
               nft(QStringLiteral(
                   "add chain inet nvloss in { type filter hook input priority 0; }"));
    }
};
