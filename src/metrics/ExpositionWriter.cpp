/*
 * Builds the metrics text by appending to one buffer, Out, which nothing here clears. A family
 * header comes first, then its samples; the caller keeps that order, as no call checks it. Every
 * sample line, histogram lines included, goes through write, which uses number for the value and
 * escapeLabel for label texts.
 */
#include "metrics/ExpositionWriter.h"

#include <charconv>
#include <cmath>

const char* ExpositionWriter::typeName(MetricType type) {
    switch (type) {
    case MetricType::Counter:
        return "counter";
    case MetricType::Gauge:
        return "gauge";
    case MetricType::Histogram:
        return "histogram";
    }
    return "untyped";
}

// Name and help are appended as they are, so neither may hold a line break.
void ExpositionWriter::family(const char* name, MetricType type, const char* help) {
    Out += "# HELP ";
    Out += name;
    Out += ' ';
    Out += help;
    Out += "\n# TYPE ";
    Out += name;
    Out += ' ';
    Out += typeName(type);
    Out += '\n';
}

// With bounds 0.005 and 1, cumulative 3 and 7 and count 9, the buckets read le="0.005" 3, le="1" 7
// and le="+Inf" 9.
void ExpositionWriter::histogramSamples(const char* name, Labels labels,
                                        std::span<const double> bounds,
                                        std::span<const std::uint64_t> cumulative,
                                        std::uint64_t count, double sum) {
    const QByteArray bucket = QByteArray(name) + "_bucket";
    LabelList withLe(labels.begin(), labels.end());
    withLe.emplace_back("le", QString());
    // Stops at the shorter span, so a bound without a count is left out.
    for (std::size_t i = 0; i < bounds.size() && i < cumulative.size(); ++i) {
        withLe.back().second = QString::fromLatin1(number(bounds[i]));
        write(bucket, static_cast<double>(cumulative[i]), withLe);
    }
    withLe.back().second = QStringLiteral("+Inf");
    write(bucket, static_cast<double>(count), withLe);
    const LabelList plain(labels.begin(), labels.end());
    write(QByteArray(name) + "_sum", sum, plain);
    write(QByteArray(name) + "_count", static_cast<double>(count), plain);
}

void ExpositionWriter::sample(const char* name, double value, Labels labels) {
    write(QByteArray(name), value, LabelList(labels.begin(), labels.end()));
}

void ExpositionWriter::sample(const QByteArray& name, double value, Labels labels) {
    write(name, value, LabelList(labels.begin(), labels.end()));
}

// Without labels the braces are left out; with job set to a, the line for up reads up{job="a"} 1.
void ExpositionWriter::write(const QByteArray& name, double value, const LabelList& labels) {
    Out += name;
    if (!labels.empty()) {
        Out += '{';
        bool first = true;
        for (const auto& [key, text] : labels) {
            if (!first)
                Out += ',';
            first = false;
            Out += key;
            Out += "=\"";
            Out += escapeLabel(text);
            Out += '"';
        }
        Out += '}';
    }
    Out += ' ';
    Out += number(value);
    Out += '\n';
}

QByteArray ExpositionWriter::number(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Below 1e15 a whole double converts to qint64 exactly; larger ones take the path below.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    // Shortest exact digits, never an exponent ("0.0005", not "5e-04").
    char buf[400];
    // The longest fixed form of a double takes fewer than 350 characters, so the buffer is large
    // enough and the error code is not looked at.
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    return QByteArray(buf, end - buf);
}

QByteArray ExpositionWriter::escapeLabel(const QString& value) {
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    // Going byte by byte cannot split a character: the bytes of a multi-byte UTF-8 sequence are
    // all 0x80 or above.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}
