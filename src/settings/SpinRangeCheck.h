#pragma once

#include "settings/SettingsControls.h"

#include <QStringList>

// The spin edits' values as read from Netvigil.ini: a whole number outside its edit's range
// (a timeout of 0 makes every echo fail) is replaced by the nearest allowed value, and a line
// says so. Text that is no whole number keeps its designed meaning (the lowest value).
namespace SpinRangeCheck {

// Returns one line per value changed.
QStringList clamp(SettingsControls& controls);

} // namespace SpinRangeCheck
