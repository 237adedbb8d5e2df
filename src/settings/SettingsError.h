#pragma once

#include <QString>
#include <stdexcept>

// A settings or run-at-logon failure, carrying the text the user is shown.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The settings file was read but not understood; nothing of it was taken, and the program can
// go on with its defaults.
class SettingsFileDamaged : public SettingsError {
public:
    using SettingsError::SettingsError;
};
