#include "app/MonitorBinding.h"

#include "app/TLabel.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "platform/MessageBox.h"
#include "tray/TTrayIcon.h"
#include "tray/TrayStateIcon.h"
#include "tray/TrayTexts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <utility>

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

TrayStateIcon::State trayState(MonitorHost::Banner b) {
    switch (b) {
    case MonitorHost::Banner::Green:
        return TrayStateIcon::State::Up;
    case MonitorHost::Banner::Red:
        return TrayStateIcon::State::Down;
    case MonitorHost::Banner::White:
        break;
    }
    return TrayStateIcon::State::Idle;
}
} // namespace

MonitorBinding::MonitorBinding(Controls controls, Window window)
    : C(controls), W(std::move(window)), TrayIcons{TrayStateIcon::Make(TrayStateIcon::State::Idle),
                                                   TrayStateIcon::Make(TrayStateIcon::State::Up),
                                                   TrayStateIcon::Make(TrayStateIcon::State::Down)},
      FSounder(Tones, System) {
    if (C.TrayIcon1)
        C.TrayIcon1->SetIcon(TrayIcons[0]);
}

QString MonitorBinding::HostAddressText() const {
    return C.EipAdr->text();
}
int MonitorBinding::IntervalValue() const {
    return C.SEint->value();
}
int MonitorBinding::TimeoutValue() const {
    return C.SEto->value();
}
int MonitorBinding::TtlValue() const {
    return C.SEttl->value();
}
int MonitorBinding::LengthValue() const {
    return C.SElen->value();
}
int MonitorBinding::SmsDelayValue() const {
    return C.spe_delay->value();
}
bool MonitorBinding::MuteChecked() const {
    return C.chbox_mute->isChecked();
}
void MonitorBinding::SetMuteChecked(bool checked) {
    C.chbox_mute->setChecked(checked);
}
int MonitorBinding::SoundIndex() const {
    return C.rg_sound->ItemIndex();
}
void MonitorBinding::SetStartStopCaption(const QString& c) {
    C.BstartStop->setText(c);
}
void MonitorBinding::SetSettingsEnabled(bool enabled) {
    C.GBset->setEnabled(enabled);
}

void MonitorBinding::SetBanner(Banner colour, const QString& caption) {
    C.Label1->setColor(bannerColour(colour));
    C.Label1->setText(caption);
    Shown = colour;
    ShowTrayState();
}

void MonitorBinding::SetExtraTargets(int down, int count) {
    ExtrasDown = down;
    Extras = count;
    ShowTrayState();
}

void MonitorBinding::ShowTrayState() {
    if (!C.TrayIcon1)
        return;
    const TrayStateIcon::State state = trayState(Shown);
    const bool counted = Extras > 0;
    const int down = ExtrasDown + (state == TrayStateIcon::State::Down ? 1 : 0);
    C.TrayIcon1->SetHintTargets(counted ? down : 0, counted ? Extras + 1 : 0);
    if (!counted || down == 0) {
        C.TrayIcon1->SetIcon(TrayIcons[static_cast<std::size_t>(state)]);
        return;
    }
    const int badge = std::min(down, TrayTexts::MaxBadge + 1);
    const int key = int(state) * 1000 + badge;
    auto it = BadgedIcons.find(key);
    if (it == BadgedIcons.end())
        it = BadgedIcons.insert(key, TrayStateIcon::Make(state, badge));
    C.TrayIcon1->SetIcon(*it);
}

void MonitorBinding::Display(const QString& line) {
    W.display(line);
}
void MonitorBinding::WriteLog(const QString& text) {
    W.writeLog(text);
}
void MonitorBinding::SetTrayHint(const QString& hint) {
    C.TrayIcon1->SetHint(hint);
}
void MonitorBinding::RestoreWindow() {
    W.restore();
}
void MonitorBinding::ShowMessage(const QString& text) {
    MessageBox::show(text);
}
