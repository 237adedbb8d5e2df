/*
 * Walks five numeric text fields, rewrites in the controls the whole numbers outside their range,
 * and collects a line of text for each change.
 */
#include "settings/SpinRangeCheck.h"

#include "settings/SettingsDefaults.h"
#include "settings/SettingsTexts.h"

#include <algorithm>
#include <iterator>

// The name table is indexed by TextField; this checks its length, not its order.
static_assert(std::size(SettingsTexts::kSpinNames) == SettingsControls::TextFieldCount);

namespace SpinRangeCheck {

QStringList clamp(SettingsControls& controls) {
    using F = SettingsControls::TextField;
    QStringList lines;
    for (const F field : {F::SEint, F::SEto, F::SEttl, F::SElen, F::spe_delay}) {
        const SettingsDefaults::Spin range = SettingsDefaults::spin(field);
        bool ok = false;
        // Parsed as 64-bit, so 3000000000 is still a number to be clamped and not mistaken for
        // text.
        const qlonglong value = controls.text(field).trimmed().toLongLong(&ok, 10);
        if (!ok || (value >= range.min && value <= range.max))
            continue;
        const int nearest = int(std::clamp<qlonglong>(value, range.min, range.max));
        controls.setText(field, QString::number(nearest));
        lines.append(QString::fromLatin1(SettingsTexts::kSpinOutOfRange)
                         .arg(QLatin1String(SettingsTexts::kSpinNames[field]))
                         .arg(value)
                         .arg(range.min)
                         .arg(range.max)
                         .arg(nearest));
    }
    return lines;
}

} // namespace SpinRangeCheck
