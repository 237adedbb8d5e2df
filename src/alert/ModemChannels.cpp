/*
 * Rebuilds the modem channel of a policy from the configuration. The old channel is removed before
 * the settings are looked at, so clearing the device also takes away a channel set up earlier. The
 * channel holds no finished list of numbers but a function that asks for the items and converts
 * them each time it is called.
 */
#include "alert/ModemChannels.h"

#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/ModemSettings.h"

ModemChannel* ModemChannels::apply(AlertPolicy& policy, const ConfFile& conf,
                                   const ModemChannel::NumberSource& items, QStringList* problems) {
    policy.removeChannel(QLatin1String(ModemChannel::kName));
    const ModemSettings settings = ModemSettings::read(conf, problems);
    if (!settings.Enabled())
        return nullptr;
    // The mail's reading of [sms] says what is wrong with it; this one only takes the rule.
    const SmsNumberRule rule = AlertSettings::read(conf, nullptr).sms;
    // Both captures are copies, because the channel can call this after apply has returned. An
    // unset items source gives an empty list instead of a call to nothing.
    auto* channel = new ModemChannel([items, rule] {
        QStringList numbers;
        for (const QString& item : items ? items() : QStringList())
            numbers.append(rule.Number(item));
        return numbers;
    });
    channel->setSettings(settings);
    policy.addChannel(channel);
    return channel;
}
