#pragma once

#include <QString>

// Which numbers the "SMS Alert" list takes and how a listed number is addressed: by default
// the operator's numbers (they begin with 35988; only the first 12 characters count) at the
// gateway domain fixed at build time. [sms] number_prefix= takes numbers with another prefix,
// or with an empty one any number in international form; [sms] gateway_domain= names
// another gateway.
struct SmsNumberRule {
    QString prefix = QStringLiteral("35988");
    QString gatewayDomain; // empty: the build's

    // True for the operator's rule, as designed.
    bool Designed() const;
    // Whether "Add" and "Change" take the text.
    bool Accepts(const QString& text) const;
    // The number a list item stands for.
    QString Number(const QString& item) const;
    // The prompt of "Add" and "Change".
    QString Prompt() const;
    // The mail address of a number at the gateway.
    QString GatewayAddress(const QString& number) const;

    bool operator==(const SmsNumberRule&) const = default;
};
