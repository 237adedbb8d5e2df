#pragma once

#include "alert/ModemChannel.h"

class AlertPolicy;
class ConfFile;

// Puts the modem channel into the policy when [modem] device= is set, replacing the one it
// had (the other channels stay). numbers: the checked list items; the [sms] rule turns each
// into the number it stands for.
namespace ModemChannels {

// Returns the channel put in (owned by the policy), or nullptr when the modem is off. dir: the
// program's directory, where refused PINs are kept (empty: the current one).
ModemChannel* apply(AlertPolicy& policy, const ConfFile& conf,
                    const ModemChannel::NumberSource& items, QStringList* problems,
                    const QString& dir = {});

} // namespace ModemChannels
