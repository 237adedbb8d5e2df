#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

// Writes the Prometheus text exposition format: a HELP and TYPE header per family, then its
// samples, label values escaped.
class ExpositionWriter {
public:
    using Labels = std::initializer_list<std::pair<const char*, QString>>;
    enum class MetricType { Counter, Gauge, Histogram };

    void family(const char* name, MetricType type, const char* help);
    void sample(const char* name, double value, Labels labels = {});
    void sample(const QByteArray& name, double value, Labels labels = {});
    void histogramFamily(const char* name, const char* help) {
        family(name, MetricType::Histogram, help);
    }
    // One histogram's samples (after its family's header): a cumulative bucket per upper bound
    // (cumulative[i]: observations up to bounds[i]), the +Inf bucket holding all `count`, then
    // _sum and _count, each with `labels` before "le".
    void histogramSamples(const char* name, Labels labels, std::span<const double> bounds,
                          std::span<const std::uint64_t> cumulative, std::uint64_t count,
                          double sum);

    static const char* typeName(MetricType type);

    const QByteArray& text() const { return Out; }

    // Integral values without a fraction, others in the shortest exact form; +Inf, -Inf, NaN.
    static QByteArray number(double value);
    static QByteArray escapeLabel(const QString& value);

private:
    using LabelList = std::vector<std::pair<const char*, QString>>;
    void write(const QByteArray& name, double value, const LabelList& labels);

    QByteArray Out;
};
