/*
 * Declares an adapter that lets settings code read and fill the window's controls through the
 * SettingsControls interface, without knowing the widgets. The form passes in a set of pointers,
 * and the overrides act on those widgets directly.
 */
#pragma once

#include "settings/SettingsControls.h"

class QCheckBox;
class QLineEdit;
class TCheckListBox;
class TRadioGroup;
class TSpinEdit;

// The settings file's view of the main window's controls.
class FormSettingsControls : public SettingsControls {
public:
    // Form1Settings.cpp fills this with designated initializers, which C++ requires in declaration
    // order, so members moved here must be moved there as well.
    struct Controls {
        QLineEdit* EipAdr;
        TSpinEdit* SEint;
        TSpinEdit* SEto;
        TSpinEdit* SEttl;
        TSpinEdit* SElen;
        QLineEdit* ed_host;
        QLineEdit* ed_port;
        QLineEdit* ed_from;
        QLineEdit* ed_smstext;
        TSpinEdit* spe_delay;
        TCheckListBox* chLstBox_gsm;
        QCheckBox* chb_loadOS;
        QCheckBox* chb_autostart;
        QCheckBox* chb_StayOnTop;
        TRadioGroup* rg_sound;
        QLineEdit* ed_pass;
    };

    explicit FormSettingsControls(const Controls& controls) : C(controls) {}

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
    // A copy of the pointers, not of the widgets: the adapter is cheap to build for one load or
    // save, but the widgets must outlive it.
    Controls C;
};
