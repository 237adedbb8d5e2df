/*
 * Feeds one watch's echoes into its loss runs and raises bursty at most once, at a reply that ends
 * a run.
 */
#include "monitor/LossRunCheck.h"

#include "monitor/TargetWatch.h"

LossRunCheck::LossRunCheck(TargetWatch& watch, int lost, int outageLength)
    : QObject(&watch), Lost(lost), OutageLength(outageLength) {
    connect(&watch, &TargetWatch::judged, this, &LossRunCheck::judged);
    connect(&watch, &TargetWatch::answeredLate, this, &LossRunCheck::answeredLate);
}

void LossRunCheck::judged(const EchoOutcome& o) {
    if (!o.Success) {
        Runs.lost();
        return;
    }
    // If answered() leaves this count as it was, the reply ended no run and the test is skipped.
    const std::uint64_t before = Runs.runs();
    Runs.answered();
    // Tested as each run ends: the only moment the answer can change.
    if (!Said && Runs.runs() != before && Runs.bursty(Lost, OutageLength)) {
        Said = true;
        emit bursty();
    }
}

void LossRunCheck::answeredLate() {
    Runs.answeredLate();
}
