#pragma once

#include <QStringList>

class ConfFile;

// The [path] section of Netvigil.conf: how often an extra target's last good path is taken
// while it is up (0: no traces at all).
struct PathSettings {
    static constexpr int kDefaultEveryMinutes = 10;
    static constexpr int kMaxEveryMinutes = 24 * 60;

    int EveryMinutes = kDefaultEveryMinutes;

    bool on() const { return EveryMinutes > 0; }
    static PathSettings read(const ConfFile& conf, QStringList* problems);
};
