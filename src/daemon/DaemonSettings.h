#pragma once

#include "settings/SettingsControls.h"

#include <QList>
#include <QPair>
#include <array>

// The settings as the headless program holds them: plain values in place of the window's
// controls, starting from the same design values.
class DaemonSettings : public SettingsControls {
public:
    DaemonSettings();

    QString text(TextField field) const override { return Texts[field]; }
    void setText(TextField field, const QString& text) override { Texts[field] = text; }
    int recipientCount() const override { return int(Recipients.size()); }
    QString recipientText(int index) const override { return Recipients[index].first; }
    bool recipientChecked(int index) const override { return Recipients[index].second; }
    void clearRecipients() override { Recipients.clear(); }
    void addRecipient(const QString& text, bool checked) override {
        Recipients.append({text, checked});
    }
    bool option(Option option) const override { return Options[option]; }
    void setOption(Option option, bool on) override { Options[option] = on; }
    int soundIndex() const override { return Sound; }
    void setSoundIndex(int index) override { Sound = index; }
    QString password() const override { return Password; }
    void setPassword(const QString& password) override { Password = password; }

    // A spin edit's value: the whole number in its text, or its minimum; not clamped.
    int value(TextField field) const;
    QStringList checkedRecipients() const;

private:
    std::array<QString, TextFieldCount> Texts;
    QList<QPair<QString, bool>> Recipients;
    std::array<bool, OptionCount> Options{};
    int Sound;
    QString Password;
};
