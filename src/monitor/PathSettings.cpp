/*
 * Reads the path settings, passing the interval's default of 10 minutes and its range of 0 to
 * 1440; at 0 the main host is not traced either, whatever its own key says.
 */
#include "monitor/PathSettings.h"

#include "monitor/PathTexts.h"
#include "settings/ConfFile.h"

PathSettings PathSettings::read(const ConfFile& conf, QStringList* problems) {
    PathSettings s;
    const QString key = QLatin1String(PathTexts::kEveryMinutesKey);
    s.EveryMinutes = conf.intValue(key, kDefaultEveryMinutes, 0, kMaxEveryMinutes, problems);
    s.Main = conf.boolValue(QLatin1String(PathTexts::kMainKey), false, problems);
    s.AlertChanges = conf.boolValue(QLatin1String(PathTexts::kAlertChangesKey), false, problems);
    return s;
}
