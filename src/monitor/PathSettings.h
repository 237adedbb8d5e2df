#pragma once

#include <QStringList>

class ConfFile;

// The [path] section of Netvigil.conf: how often an extra target's last good path is taken
// while it is up (0: no traces at all), and whether the main host is traced too (off: its
// designed DOWN line and alerts stay as they are).
struct PathSettings {
    static constexpr int kDefaultEveryMinutes = 10;
    static constexpr int kMaxEveryMinutes = 24 * 60;

    int EveryMinutes = kDefaultEveryMinutes;
    bool Main = false;
    bool AlertChanges = false; // a route change while up goes to every channel too

    bool on() const { return EveryMinutes > 0; }
    bool tracesMain() const { return on() && Main; }
    static PathSettings read(const ConfFile& conf, QStringList* problems);
};
