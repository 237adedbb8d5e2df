/*
 * Translates between the fields and options of SettingsControls and the widgets of the window.
 * Text fields are looked up in two steps, first among the line edits and then among the spin
 * edits, while options go through one check box lookup. No value is cached, so a load changes what
 * the user sees at once and a save takes what is on screen, including edits not saved before.
 */
#include "app/FormSettingsControls.h"

#include "app/TCheckListBox.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Null means the field is not a line edit, which tells text() and setText() to try spinEdit()
// next. For SEto this returns null and spinEdit() then gives the timeout's widget f.SEto.
QLineEdit* lineEdit(const FormSettingsControls::Controls& f, SettingsControls::TextField field) {
    switch (field) {
    case SettingsControls::EipAdr:
        return f.EipAdr;
    case SettingsControls::ed_host:
        return f.ed_host;
    case SettingsControls::ed_port:
        return f.ed_port;
    case SettingsControls::ed_from:
        return f.ed_from;
    case SettingsControls::ed_smstext:
        return f.ed_smstext;
    default:
        return nullptr;
    }
}

TSpinEdit* spinEdit(const FormSettingsControls::Controls& f, SettingsControls::TextField field) {
    switch (field) {
    case SettingsControls::SEint:
        return f.SEint;
    case SettingsControls::SEto:
        return f.SEto;
    case SettingsControls::SEttl:
        return f.SEttl;
    case SettingsControls::SElen:
        return f.SElen;
    case SettingsControls::spe_delay:
        return f.spe_delay;
    default:
        return nullptr;
    }
}

// Unlike the two lookups above it never gives null: an option not named here falls to
// chb_StayOnTop, so a new option needs its own case.
QCheckBox* checkBox(const FormSettingsControls::Controls& f, SettingsControls::Option option) {
    switch (option) {
    case SettingsControls::chb_loadOS:
        return f.chb_loadOS;
    case SettingsControls::chb_autostart:
        return f.chb_autostart;
    default:
        return f.chb_StayOnTop;
    }
}

} // namespace

QString FormSettingsControls::text(TextField field) const {
    if (QLineEdit* e = lineEdit(C, field))
        return e->text();
    // Used without a null check, so every TextField has to appear in lineEdit() or spinEdit(). A
    // field added to the enum must be added to one of them too.
    return spinEdit(C, field)->text();
}

void FormSettingsControls::setText(TextField field, const QString& text) {
    if (QLineEdit* e = lineEdit(C, field))
        e->setText(text);
    else
        spinEdit(C, field)->setText(text); // as it stands: no range check
}

int FormSettingsControls::recipientCount() const {
    return C.chLstBox_gsm->count();
}

QString FormSettingsControls::recipientText(int index) const {
    return C.chLstBox_gsm->itemText(index);
}

bool FormSettingsControls::recipientChecked(int index) const {
    return C.chLstBox_gsm->checked(index);
}

void FormSettingsControls::clearRecipients() {
    C.chLstBox_gsm->clear();
}

// The tick is set at the index addItem returns, so it lands on the new entry without assuming
// where the list put it.
void FormSettingsControls::addRecipient(const QString& text, bool checked) {
    const int index = C.chLstBox_gsm->addItem(text);
    C.chLstBox_gsm->setChecked(index, checked);
}

bool FormSettingsControls::option(Option option) const {
    return checkBox(C, option)->isChecked();
}

// setChecked sends no mouse event, so the form's mouse-up handlers for run at logon and stay on
// top do not fire. That is why LoadSettings is followed by ApplyRunAtLogon and ApplyStayOnTop
// where the loaded state must take effect.
void FormSettingsControls::setOption(Option option, bool on) {
    checkBox(C, option)->setChecked(on);
}

int FormSettingsControls::soundIndex() const {
    return C.rg_sound->ItemIndex();
}

void FormSettingsControls::setSoundIndex(int index) {
    C.rg_sound->setItemIndex(index);
}

// The plain text of the edit, the same string the settings and exit prompts compare with the
// entry, so it has to survive a save and load unchanged.
QString FormSettingsControls::password() const {
    return C.ed_pass->text();
}

void FormSettingsControls::setPassword(const QString& password) {
    C.ed_pass->setText(password);
}
