#pragma once

#include <QStringList>

class ConfFile;

// The [history] section of Netvigil.conf.
struct HistorySettings {
    static constexpr int kDefaultKeepDays = 90;
    static constexpr int kMaxKeepDays = 36500;
    static constexpr int kDefaultKeepDaysFast = 3;
    static constexpr int kDefaultMaxMb = 1024;
    static constexpr int kMinMaxMb = 1;
    static constexpr int kMaxMaxMb = 1024 * 1024;

    int KeepDays = kDefaultKeepDays; // raw echoes older than this go; minute figures stay
    // A target watched five times a second keeps its raw echoes for less.
    int KeepDaysFast = kDefaultKeepDaysFast;
    // The file with its -wal never grows past this: the oldest raw echoes go first.
    int MaxMb = kDefaultMaxMb;

    // Unset keys keep their defaults; a bad value keeps its default and is named in problems.
    static HistorySettings read(const ConfFile& conf, QStringList* problems);
};
