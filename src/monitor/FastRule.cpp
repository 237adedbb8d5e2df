/*
 * Works out a fast rule's detection time and expected false downs, and formats them into a line of
 * text.
 */
#include "monitor/FastRule.h"

#include "monitor/FastRuleTexts.h"
#include "monitor/RetransmitTimer.h"

#include <cmath>

double FastRule::detectionSeconds() const {
    // At 5 echoes a second and 6 lost, the periods make up 6 * 200 = 1200 ms of the sum.
    return (double(Lost) * periodMs() + RetransmitTimer::kMinMs) / 1000.0;
}

double FastRule::falseDownsPerHour(double loss) const {
    const double echoes = 3600.0 * Rate;
    // At 5 a second, 6 lost and a loss of 0.05: 18000 * 0.95 * 0.05^6 is about 0.00027, shown as
    // 2.7e-4.
    return echoes * (1 - loss) * std::pow(loss, Lost);
}

QString shortNumber(double value) {
    if (value == 0)
        return QStringLiteral("0");
    if (std::abs(value) >= 0.01)
        return QString::number(value, 'g', 2);
    int exponent = int(std::floor(std::log10(std::abs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    // Without this step 0.000996 would print as 10.0e-4 instead of 1.0e-3.
    if (std::round(mantissa * 10) >= 100) { // 9.96 rounds to 10.0
        mantissa /= 10;
        ++exponent;
    }
    return QString::number(mantissa, 'f', 1) + QLatin1Char('e') + QString::number(exponent);
}

QString FastRule::boundLine() const {
    return boundLine(FastRuleTexts::Bound);
}

QString FastRule::boundLine(const QString& text) const {
    return text.arg(Rate)
        .arg(Lost)
        .arg(QString::number(detectionSeconds(), 'g', 2))
        .arg(shortNumber(falseDownsPerHour(kStatedLoss)))
        .arg(QString::number(kStatedLoss * 100, 'g', 3));
}
