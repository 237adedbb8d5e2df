/*
 * Reads how many days to keep from the configuration, handing over the default and the bounds 1 to
 * 36500.
 */
#include "history/HistorySettings.h"

#include "history/HistoryTexts.h"
#include "settings/ConfFile.h"

HistorySettings HistorySettings::read(const ConfFile& conf, QStringList* problems) {
    HistorySettings s;
    s.KeepDays = conf.intValue(QLatin1String(HistoryTexts::kKeepDaysKey), kDefaultKeepDays, 1,
                               kMaxKeepDays, problems);
    return s;
}
