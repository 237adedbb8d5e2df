#pragma once

#include <QStringList>

class ConfFile;

// The [path] section of Netvigil.conf: how often a target's last good path is taken while it
// is up (0: no traces at all). Extra targets are traced unless it is 0; the main host only when
// the key is set.
struct PathSettings {
    static constexpr int kDefaultEveryMinutes = 10;
    static constexpr int kMaxEveryMinutes = 24 * 60;

    int EveryMinutes = kDefaultEveryMinutes;
    bool MainHost = false;

    bool on() const { return EveryMinutes > 0; }
    static PathSettings read(const ConfFile& conf, QStringList* problems);
};
