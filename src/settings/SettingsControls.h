#pragma once

#include <QString>

// The values the settings file stores, as the window's controls hold them. The window binds
// its controls behind this; tests use a plain record.
class SettingsControls {
public:
    // The text controls of lines 1 and 2, in file order.
    enum TextField {
        EipAdr,
        SEint,
        SEto,
        SEttl,
        SElen,
        ed_host,
        ed_port,
        ed_from,
        ed_smstext,
        spe_delay,
        TextFieldCount
    };
    // The check boxes of line 4, in file order.
    enum Option { chb_loadOS, chb_autostart, chb_StayOnTop, OptionCount };

    virtual ~SettingsControls() = default;

    virtual QString text(TextField field) const = 0;
    // Spin edits take the text as it stands; no range check.
    virtual void setText(TextField field, const QString& text) = 0;

    virtual int recipientCount() const = 0;
    virtual QString recipientText(int index) const = 0;
    virtual bool recipientChecked(int index) const = 0;
    virtual void clearRecipients() = 0;
    virtual void addRecipient(const QString& text, bool checked) = 0;

    virtual bool option(Option option) const = 0;
    // Runs none of the box's handlers.
    virtual void setOption(Option option, bool on) = 0;

    virtual int soundIndex() const = 0; // -1 none, 0..2
    virtual void setSoundIndex(int index) = 0;

    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;
};
