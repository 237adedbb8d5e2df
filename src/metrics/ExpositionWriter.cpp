#include "metrics/ExpositionWriter.h"

#include <charconv>
#include <cmath>

void ExpositionWriter::family(const char* name, const char* type, const char* help) {
    Out += "# HELP ";
    Out += name;
    Out += ' ';
    Out += help;
    Out += "\n# TYPE ";
    Out += name;
    Out += ' ';
    Out += type;
    Out += '\n';
}

void ExpositionWriter::sample(const char* name, double value, Labels labels) {
    sample(QByteArray(name), value, labels);
}

void ExpositionWriter::sample(const QByteArray& name, double value, Labels labels) {
    Out += name;
    if (labels.size() > 0) {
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
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    // Shortest exact digits, never an exponent ("0.0005", not "5e-04").
    char buf[400];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    return QByteArray(buf, end - buf);
}

QByteArray ExpositionWriter::escapeLabel(const QString& value) {
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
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
