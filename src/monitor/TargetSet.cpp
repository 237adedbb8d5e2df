#include "monitor/TargetSet.h"

class TargetWatch : public QObject {};

TargetSet::TargetSet(QObject* parent) : QObject(parent) {}

TargetSet::~TargetSet() = default;

void TargetSet::start(HostEchoes&, int, int) {
    Running = true;
}

void TargetSet::stop() {
    Running = false;
}

int TargetSet::downCount() const {
    return 0;
}

QStringList TargetSet::hosts() const {
    return Settings.Targets;
}

std::optional<bool> TargetSet::uplinkUp() const {
    return Uplink;
}

QVector<TargetStatus> TargetSet::statuses() const {
    return {};
}

std::optional<TargetStatus> TargetSet::uplinkStatus() const {
    return std::nullopt;
}

QDateTime TargetSet::outageStart(const QString&) const {
    return {};
}

QDateTime TargetSet::outageEnd(const QString&) const {
    return {};
}
