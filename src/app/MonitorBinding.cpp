/*
 * Joins the window's controls to the monitor in both directions: edits go into MonitorSettings,
 * and changes the settings report come back through Show. The remaining calls carry the monitor's
 * output to the banner, the tray, the log and message boxes. The tray icon depends on two stored
 * inputs, the last banner and the counts of extra targets, so SetBanner and SetExtraTargets each
 * store theirs and let ShowTrayState work out the icon from both.
 */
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
// White, and a value outside the enumeration, reach the return at the end; with no default label a
// compiler can warn of a banner left out here.
QColor bannerColour(MonitorHost::Banner b) {
    switch (b) {
    case MonitorHost::Banner::Green:
        return QColor(0, 128, 0);
    case MonitorHost::Banner::Red:
        return QColor(255, 0, 0);
    case MonitorHost::Banner::Amber:
        return QColor(224, 138, 0);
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
    case MonitorHost::Banner::Amber:
        return TrayStateIcon::State::Degraded;
    case MonitorHost::Banner::White:
        break;
    }
    return TrayStateIcon::State::Idle;
}
} // namespace

// ShowTrayState indexes TrayIcons by the state's numeric value, so the order Idle, Up, Down,
// Degraded must stay that of the enumeration.
MonitorBinding::MonitorBinding(Controls controls, Window window)
    : C(controls),
      W(std::move(window)), TrayIcons{TrayStateIcon::Make(TrayStateIcon::State::Idle),
                                      TrayStateIcon::Make(TrayStateIcon::State::Up),
                                      TrayStateIcon::Make(TrayStateIcon::State::Down),
                                      TrayStateIcon::Make(TrayStateIcon::State::Degraded)},
      FSounder(Tones, System) {
    if (C.TrayIcon1)
        C.TrayIcon1->SetIcon(TrayIcons[0]);
}

// The controls' present values are copied first and the signals connected afterwards, so this
// first filling does not come back through Show. From then on the controls and the settings follow
// each other.
void MonitorBinding::Bind(MonitorSettings& settings) {
    using V = MonitorSettings::Value;
    MonitorSettings* m = &settings;
    m->setAddress(C.EipAdr->text());
    m->setInterval(C.SEint->value());
    m->setTimeout(C.SEto->value());
    m->setTtl(C.SEttl->value());
    m->setLength(C.SElen->value());
    m->setSmsDelay(C.spe_delay->value());
    m->setMute(C.chbox_mute->isChecked());
    m->setSound(C.rg_sound->ItemIndex());
    // The settings are the context: once the session is gone, the controls write nowhere.
    QObject::connect(C.EipAdr, &QLineEdit::textChanged, m, &MonitorSettings::setAddress);
    // The signal's text is ignored and value() read instead, so the settings get a number even
    // while the text is not one.
    const auto spin = [m](TSpinEdit* edit, void (MonitorSettings::*set)(int)) {
        QObject::connect(edit, &TSpinEdit::textChanged, m,
                         [m, edit, set] { (m->*set)(edit->value()); });
    };
    spin(C.SEint, &MonitorSettings::setInterval);
    spin(C.SEto, &MonitorSettings::setTimeout);
    spin(C.SEttl, &MonitorSettings::setTtl);
    spin(C.SElen, &MonitorSettings::setLength);
    spin(C.spe_delay, &MonitorSettings::setSmsDelay);
    QObject::connect(C.chbox_mute, &QCheckBox::toggled, m, &MonitorSettings::setMute);
    QObject::connect(C.rg_sound, &TRadioGroup::itemIndexChanged, m, &MonitorSettings::setSound);
    // The settings are the sender, so m is alive whenever this runs; the check box as context ends
    // the connection when it is destroyed.
    QObject::connect(m, &MonitorSettings::changed, C.chbox_mute,
                     [this, m](V which) { Show(*m, which); });
}

// A value the monitor changed, on its control; a control that already reads it is left as
// typed (a spin edit's text that is no number reads as its minimum).
void MonitorBinding::Show(const MonitorSettings& m, MonitorSettings::Value which) {
    using V = MonitorSettings::Value;
    // An edit made in a control may come back here as a change. Comparing by value ends that
    // round: a spin edit just emptied reads as its minimum, equals the stored number, and keeps
    // its empty text instead of having the minimum typed into it.
    switch (which) {
    case V::Address:
        if (C.EipAdr->text() != m.address())
            C.EipAdr->setText(m.address());
        break;
    case V::Interval:
        if (C.SEint->value() != m.interval())
            C.SEint->setText(QString::number(m.interval()));
        break;
    case V::Timeout:
        if (C.SEto->value() != m.timeout())
            C.SEto->setText(QString::number(m.timeout()));
        break;
    case V::Ttl:
        if (C.SEttl->value() != m.ttl())
            C.SEttl->setText(QString::number(m.ttl()));
        break;
    case V::Length:
        if (C.SElen->value() != m.length())
            C.SElen->setText(QString::number(m.length()));
        break;
    case V::SmsDelay:
        if (C.spe_delay->value() != m.smsDelay())
            C.spe_delay->setText(QString::number(m.smsDelay()));
        break;
    case V::Mute:
        // No comparison is needed, since a check box emits toggled only when its state really
        // changes.
        C.chbox_mute->setChecked(m.mute());
        break;
    case V::Sound:
        if (C.rg_sound->ItemIndex() != m.sound())
            C.rg_sound->setItemIndex(m.sound());
        break;
    }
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
    // Kept because SetExtraTargets redraws the tray later without being given the banner.
    Shown = colour;
    ShowTrayState();
}

// Both numbers leave out the main host, which ShowTrayState adds; a count of 0 turns the counting
// off.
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
    // The main host counts as one more target. With a red banner and 1 of 3 extras down, the hint
    // gets 2 down of 4 and the badge shows 2.
    const int down = ExtrasDown + (state == TrayStateIcon::State::Down ? 1 : 0);
    C.TrayIcon1->SetHintTargets(counted ? down : 0, counted ? Extras + 1 : 0);
    // Without extras the icon's own state already tells of the main host, so no badge is drawn
    // even when it is down.
    if (!counted || down == 0) {
        C.TrayIcon1->SetIcon(TrayIcons[static_cast<std::size_t>(state)]);
        return;
    }
    // Counts above MaxBadge share one badge, which also bounds how many icons the cache can hold.
    const int badge = std::min(down, TrayTexts::MaxBadge + 1);
    // State and badge in one number: state 2 with badge 3 gives 2003. Keys stay distinct while the
    // badge is below 1000.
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
