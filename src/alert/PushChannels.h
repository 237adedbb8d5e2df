#pragma once

#include "alert/PushSettings.h"

class AlertPolicy;
class ConfFile;

// Puts the push channels that PushSettings turns on into the policy, replacing the ones it
// had (other channels, the modem's, stay).
namespace PushChannels {

void install(AlertPolicy& policy, const PushSettings& settings);
// Reads the channels' sections and [alerts] repeat_minutes into the policy; a value that does
// not parse appends a line to problems.
void apply(AlertPolicy& policy, const ConfFile& conf, QStringList* problems);

} // namespace PushChannels
