#pragma once

#include "metrics/LossRuns.h"
#include "monitor/EchoOutcome.h"

#include <QObject>

class TargetWatch;

// Follows one fast-rule host's loss runs and says once when their lengths show bursts that
// independent loss at the rate seen would not make: the rule's stated bound does not hold for
// that host.
class LossRunCheck : public QObject {
    Q_OBJECT
public:
    // lost: the rule's count; outageLength: runs longer than this are outages, not loss.
    LossRunCheck(TargetWatch& watch, int lost, int outageLength);
    const LossRuns& runs() const { return Runs; }

signals:
    void bursty();

private:
    void judged(const EchoOutcome& o);
    void answeredLate();

    LossRuns Runs;
    const int Lost;
    const int OutageLength;
    bool Said = false;
};
