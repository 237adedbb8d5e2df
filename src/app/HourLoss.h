#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Each host's echoes of the last hour in minute steps, so the hosts view can say its loss
// without reading the history file.
class HourLoss {
public:
    void record(const QString& host, qint64 atMs, bool answered);
    // Percent of the last hour's echoes lost; nullopt when none was sent in that hour.
    std::optional<double> lossPercent(const QString& host, qint64 nowMs) const;
    // Forgets every host not named (one removed from the watch).
    void keepOnly(const QStringList& hosts);
    int hostCount() const { return int(Hosts.size()); }

    static constexpr int kMinutes = 60;

private:
    struct Minute {
        qint64 index = -1; // minutes since the epoch this step holds
        int sent = 0;
        int lost = 0;
    };
    QHash<QString, std::array<Minute, kMinutes>> Hosts;
};
