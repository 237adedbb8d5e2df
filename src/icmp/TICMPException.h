#pragma once

#include <QString>
#include <stdexcept>

// Raised only while an echo engine is being created.
class TICMPException : public std::runtime_error {
public:
    explicit TICMPException(const QString& text) : std::runtime_error(text.toStdString()) {}
};
