#pragma once

#include "alert/PhoneNumber.h"

#include <QString>

// Which numbers the "SMS Alert" list takes and how a listed number is addressed: by default
// the operator's numbers (they begin with 35988; only the first 12 characters count) at the
// gateway domain fixed at build time. [sms] number_prefix= takes numbers with another prefix,
// or with an empty one any number in international form; [sms] gateway_domain= names
// another gateway. [sms] country_code= and international_prefix= say how a number written
// without "+" becomes international where one is dialled (the modem); the mail gateway gets
// the number as written.
struct SmsNumberRule {
    QString prefix = QStringLiteral("35988");
    QString gatewayDomain; // empty: the build's
    QString countryCode;   // empty: national numbers cannot be dialled internationally
    QString internationalPrefix = QLatin1String(PhoneNumber::kDefaultInternationalPrefix);

    // True for the operator's rule, as designed.
    bool Designed() const;
    // Whether "Add" and "Change" take the text. With a country code set, a number that cannot
    // be made international is refused too.
    bool Accepts(const QString& text) const;
    // Why "Add" and "Change" refuse the text beyond the designed message (empty: no more to say).
    QString Refusal(const QString& text) const;
    // How the modem makes a listed number international.
    PhoneNumber::Plan Plan() const { return {internationalPrefix, countryCode, prefix}; }
    // A list item in E.164 form, or why it cannot be dialled.
    PhoneNumber::E164 Dialled(const QString& item) const;
    // The number a list item stands for.
    QString Number(const QString& item) const;
    // The prompt of "Add" and "Change".
    QString Prompt() const;
    // The mail address of a number at the gateway.
    QString GatewayAddress(const QString& number) const;

    bool operator==(const SmsNumberRule&) const = default;
};
