// The main window's settings panel: the settings file bound to the controls, the password
// lock, run at logon and stay on top.
#include "app/Form1.h"

#include "app/FormSettingsControls.h"
#include "platform/MaskedInputQuery.h"
#include "platform/MessageBox.h"
#include "settings/RunAtLogon.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>

void TForm1::LoadSettings() {
    FormSettingsControls controls(*this);
    SettingsFile::load(QString::fromLatin1(SettingsTexts::kFileName), controls);
}

void TForm1::SaveSettings() {
    const FormSettingsControls controls(*this);
    SettingsFile::save(QString::fromLatin1(SettingsTexts::kFileName), controls);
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
}
