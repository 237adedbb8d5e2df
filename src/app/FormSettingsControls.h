#pragma once

#include "settings/SettingsControls.h"

class TForm1;

// The settings file's view of the main window's controls.
class FormSettingsControls : public SettingsControls {
public:
    explicit FormSettingsControls(TForm1& form) : form_(form) {}

    QString text(TextField field) const override;
    void setText(TextField field, const QString& text) override;
    int recipientCount() const override;
    QString recipientText(int index) const override;
    bool recipientChecked(int index) const override;
    void clearRecipients() override;
    void addRecipient(const QString& text, bool checked) override;
    bool option(Option option) const override;
    void setOption(Option option, bool on) override;
    int soundIndex() const override;
    void setSoundIndex(int index) override;
    QString password() const override;
    void setPassword(const QString& password) override;

private:
    TForm1& form_;
};
