#include "app/MonitorBinding.h"

#include "app/Form1.h"
#include "app/TLabel.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "platform/MessageBox.h"
#include "tray/TTrayIcon.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
QColor bannerColour(MonitorHost::Banner b) {
    switch (b) {
    case MonitorHost::Banner::Green:
        return QColor(0, 128, 0);
    case MonitorHost::Banner::Red:
        return QColor(255, 0, 0);
    case MonitorHost::Banner::White:
        break;
    }
    return QColor(255, 255, 255);
}
} // namespace

MonitorBinding::MonitorBinding(TForm1& form)
    : Form(form), Echo(*form.Ping), Ticks(*form.Timer), Sounder(Tones, System),
      Monitor({form.LinkUp, form.FirstCheck, form.PingBusy, form.DownTicks}, *this, Echo, Ticks,
              Sounder) {}

QString MonitorBinding::HostAddressText() const {
    return Form.EipAdr->text();
}
int MonitorBinding::IntervalValue() const {
    return Form.SEint->value();
}
int MonitorBinding::TimeoutValue() const {
    return Form.SEto->value();
}
int MonitorBinding::TtlValue() const {
    return Form.SEttl->value();
}
int MonitorBinding::LengthValue() const {
    return Form.SElen->value();
}
int MonitorBinding::SmsDelayValue() const {
    return Form.spe_delay->value();
}
bool MonitorBinding::MuteChecked() const {
    return Form.chbox_mute->isChecked();
}
void MonitorBinding::SetMuteChecked(bool checked) {
    Form.chbox_mute->setChecked(checked);
}
int MonitorBinding::SoundIndex() const {
    return Form.rg_sound->ItemIndex();
}
QString MonitorBinding::StartStopCaption() const {
    return Form.BstartStop->text();
}
void MonitorBinding::SetStartStopCaption(const QString& c) {
    Form.BstartStop->setText(c);
}
void MonitorBinding::SetSettingsEnabled(bool enabled) {
    Form.GBset->setEnabled(enabled);
}

void MonitorBinding::SetBanner(Banner colour, const QString& caption) {
    Form.Label1->setColor(bannerColour(colour));
    Form.Label1->setText(caption);
}

void MonitorBinding::Display(const QString& line) {
    Form.Display(line);
}
void MonitorBinding::WriteLog(const QString& text) {
    Form.LogFile.appendLine(text);
}
void MonitorBinding::SetTrayHint(const QString& hint) {
    Form.TrayIcon1->SetHint(hint);
}
void MonitorBinding::RestoreWindow() {
    Form.TrayIcon1DblClick(Form.TrayIcon1);
}
void MonitorBinding::ShowMessage(const QString& text) {
    MessageBox::show(text);
}
