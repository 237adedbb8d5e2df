// The main window's settings panel: the settings file bound to the controls, the password
// lock, run at logon and stay on top.
#include "app/Form1.h"

#include "alert/AlertSettings.h"
#include "app/FormSettingsControls.h"
#include "history/StatisticsWindow.h"
#include "monitor/MonitorSession.h"
#include "platform/DialogOwner.h"
#include "platform/MaskedInputQuery.h"
#include "platform/MessageBox.h"
#include "settings/ConfFile.h"
#include "settings/RunAtLogon.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>

namespace {
FormSettingsControls::Controls settingsControls(const TForm1& f) {
    return {.EipAdr = f.EipAdr,
            .SEint = f.SEint,
            .SEto = f.SEto,
            .SEttl = f.SEttl,
            .SElen = f.SElen,
            .ed_host = f.ed_host,
            .ed_port = f.ed_port,
            .ed_from = f.ed_from,
            .ed_smstext = f.ed_smstext,
            .spe_delay = f.spe_delay,
            .chLstBox_gsm = f.chLstBox_gsm,
            .chb_loadOS = f.chb_loadOS,
            .chb_autostart = f.chb_autostart,
            .chb_StayOnTop = f.chb_StayOnTop,
            .rg_sound = f.rg_sound,
            .ed_pass = f.ed_pass};
}
} // namespace

void TForm1::LoadSettings() {
    // Netvigil.conf first: a fault of the five-line file ends this handler, and the added
    // settings must not depend on it.
    if (ConfLoadedAtStart)
        ConfLoadedAtStart = false;
    else
        Session->LoadConf();
    ApplyAlertSettings();
    FormSettingsControls controls(settingsControls(*this));
    SettingsFile::load(QString::fromLatin1(SettingsTexts::kFileName), controls);
}

void TForm1::SaveSettings() {
    const FormSettingsControls controls(settingsControls(*this));
    SettingsFile::save(QString::fromLatin1(SettingsTexts::kFileName), controls);
    Session->Alert().Settings().write(Session->Conf());
    Session->Conf().save(QString::fromLatin1(ConfFile::kFileName));
}

void TForm1::btn_setClick(QObject*) {
    QString entered;
    if (!MaskedInputQuery(QString::fromLatin1(SettingsTexts::kPasswordCaption),
                          QString::fromLatin1(SettingsTexts::kSettingsPrompt), true, entered))
        return;
    // Exact: same length, same character codes, case counts. A wrong one is refused silently.
    if (entered != ed_pass->text())
        return;
    Panel1->move(40, 60);
    Panel1->show();
    Panel1->raise();
    focusPanelsFirstField();
}

void TForm1::btn_setCloseClick(QObject*) {
    LoadSettings(); // discards unsaved edits while a settings file exists
    Panel1->hide();
    ApplyRunAtLogon();
    ApplyStayOnTop();
}

void TForm1::btn_saveClick(QObject*) {
    SaveSettings();
    Panel1->hide();
}

void TForm1::chb_loadOSMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    ApplyRunAtLogon();
}

void TForm1::chb_StayOnTopMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    ApplyStayOnTop();
}

void TForm1::ApplyRunAtLogon() {
    if (chb_loadOS->isChecked())
        SetRunAtLogon(QCoreApplication::applicationFilePath());
    else if (!ClearRunAtLogon())
        MessageBox::show(QString::fromLatin1(SettingsTexts::kErrorOpeningKey));
}

void TForm1::ApplyStayOnTop() {
    const bool onTop = chb_StayOnTop->isChecked();
    if (testAttribute(Qt::WA_WState_Created) &&
        windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show(); // changing the flags hides a shown window
    if (Statistics)
        DialogOwner::keepAbove(Statistics, this);
}
