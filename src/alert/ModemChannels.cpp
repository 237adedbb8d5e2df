/*
 * Rebuilds the policy's modem channel from the configuration. The old channel goes first, so a
 * configuration without a device leaves none behind; otherwise a new one gets its settings and
 * number plan before the policy receives it.
 */
#include "alert/ModemChannels.h"

#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/ModemSettings.h"
#include "alert/SmsTexts.h"

#include <QDir>

ModemChannel* ModemChannels::apply(AlertPolicy& policy, const ConfFile& conf,
                                   const ModemChannel::NumberSource& items, QStringList* problems,
                                   const QString& dir) {
    policy.removeChannel(QLatin1String(ModemChannel::kName));
    ModemSettings settings = ModemSettings::read(conf, problems);
    if (!dir.isEmpty())
        settings.refusalFile = QDir(dir).filePath(QLatin1String(PinRefusals::kFileName));
    if (!settings.Enabled())
        return nullptr;
    // The mail's reading of [sms] says what is wrong with it; this one only takes the rule.
    const SmsNumberRule rule = AlertSettings::read(conf, nullptr).sms;
    // Only reports: an item refused here is still passed to rule.Number() when the recipients are
    // asked for.
    if (problems && items) {
        for (const QString& item : items()) {
            const PhoneNumber::E164 dialled = rule.Dialled(item);
            if (!dialled.refusal.isEmpty())
                problems->append(
                    QString::fromLatin1(SmsTexts::kListedNotDialable).arg(dialled.refusal));
        }
    }
    // Holds copies of items and rule: the list is read afresh on each call, while the rule stays
    // as it was at this apply().
    auto* channel = new ModemChannel([items, rule] {
        QStringList numbers;
        for (const QString& item : items ? items() : QStringList())
            numbers.append(rule.Number(item));
        return numbers;
    });
    channel->setSettings(settings);
    channel->modem().setNumberPlan(rule.Plan());
    policy.addChannel(channel);
    return channel;
}
