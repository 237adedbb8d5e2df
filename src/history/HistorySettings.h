#pragma once

#include <QStringList>

class ConfFile;

// The [history] section of Netvigil.conf.
struct HistorySettings {
    static constexpr int kDefaultKeepDays = 90;
    static constexpr int kMaxKeepDays = 36500;

    int KeepDays = kDefaultKeepDays; // raw echoes older than this go; minute figures stay

    // Unset keys keep their defaults; a bad value keeps its default and is named in problems.
    static HistorySettings read(const ConfFile& conf, QStringList* problems);
};
