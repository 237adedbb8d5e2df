#pragma once

#include <QString>
#include <stdexcept>

// A settings or run-at-logon failure, carrying the text the user is shown.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& text) : std::runtime_error(text.toStdString()) {}
};
