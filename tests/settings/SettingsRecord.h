/*
 * An in-memory SettingsControls for tests: what a setter stores in a plain field, the matching
 * getter reads back, and operator== compares two whole states.
 */
#pragma once

#include "settings/SettingsControls.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>

// The settings values as a plain record, standing in for the window's controls.
struct SettingsRecord : SettingsControls {
    std::array<QString, TextFieldCount> texts;
    QList<QPair<QString, bool>> recipients;
    // The braces start every option as false; without them the array would begin with
    // indeterminate values.
    std::array<bool, OptionCount> options{};
    int sound = 0;
    QString pass;
    int clears = 0;

    QString text(TextField f) const override { return texts[f]; }
    void setText(TextField f, const QString& t) override { texts[f] = t; }
    int recipientCount() const override { return int(recipients.size()); }
    // The index must lie in 0 to recipientCount() - 1, as the list is not asked for its size here.
    QString recipientText(int i) const override { return recipients[i].first; }
    bool recipientChecked(int i) const override { return recipients[i].second; }
    void clearRecipients() override {
        recipients.clear();
        // Counts every call, even on an empty list.
        ++clears;
    }
    void addRecipient(const QString& t, bool checked) override { recipients.append({t, checked}); }
    bool option(Option o) const override { return options[o]; }
    void setOption(Option o, bool on) override { options[o] = on; }
    int soundIndex() const override { return sound; }
    void setSoundIndex(int i) override { sound = i; }
    QString password() const override { return pass; }
    void setPassword(const QString& p) override { pass = p; }

    // clears is left out, so records with equal contents match however often their lists were
    // emptied.
    bool operator==(const SettingsRecord& o) const {
        return texts == o.texts && recipients == o.recipients && options == o.options &&
               sound == o.sound && pass == o.pass;
    }
};
