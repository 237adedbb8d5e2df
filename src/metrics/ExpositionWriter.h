#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <utility>

// Writes the Prometheus text exposition format: a HELP and TYPE header per family, then its
// samples, label values escaped.
class ExpositionWriter {
public:
    using Labels = std::initializer_list<std::pair<const char*, QString>>;

    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, double value, Labels labels = {});
    void sample(const QByteArray& name, double value, Labels labels = {});

    const QByteArray& text() const { return Out; }

    // Integral values without a fraction, others in the shortest exact form; +Inf, -Inf, NaN.
    static QByteArray number(double value);
    static QByteArray escapeLabel(const QString& value);

private:
    QByteArray Out;
};
