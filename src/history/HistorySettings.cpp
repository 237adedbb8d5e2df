/*
 * Fills a HistorySettings from the configuration, giving each key its own default and allowed
 * range and one shared list for problems.
 */
#include "history/HistorySettings.h"

#include "history/HistoryTexts.h"
#include "settings/ConfFile.h"

HistorySettings HistorySettings::read(const ConfFile& conf, QStringList* problems) {
    HistorySettings s;
    s.KeepDays = conf.intValue(QLatin1String(HistoryTexts::kKeepDaysKey), kDefaultKeepDays, 1,
                               kMaxKeepDays, problems);
    // May come out above KeepDays; HistoryWriter::prune takes the smaller of the two.
    s.KeepDaysFast = conf.intValue(QLatin1String(HistoryTexts::kKeepDaysFastKey),
                                   kDefaultKeepDaysFast, 1, kMaxKeepDays, problems);
    s.MaxMb = conf.intValue(QLatin1String(HistoryTexts::kMaxMbKey), kDefaultMaxMb, kMinMaxMb,
                            kMaxMaxMb, problems);
    return s;
}
