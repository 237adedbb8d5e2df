// The window's "SMS Alert" group: its handlers, the Alerts dialog and the notices.
#include "app/Form1.h"

#include "alert/AlertNotices.h"
#include "alert/AlertsDialog.h"
#include "alert/PushSettings.h"
#include "alert/RecipientList.h"
#include "alert/SmsAlertPanel.h"
#include "app/TCheckListBox.h"
#include "monitor/MonitorSession.h"
#include "platform/DesktopNotifier.h"
#include "platform/ErrorReport.h"
#include "tray/TTrayIcon.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// Lets the alert code work on the window's check list through the RecipientList interface. It
// keeps no copy of the entries: each call goes straight to the widget, so indexes are the widget's
// current rows and shift when an item is deleted.
class CheckListRecipients : public RecipientList {
public:
    explicit CheckListRecipients(TCheckListBox& list) : List(list) {}
    int count() const override { return List.count(); }
    QString itemText(int index) const override { return List.itemText(index); }
    void setItemText(int index, const QString& text) override { List.setItemText(index, text); }
    bool checked(int index) const override { return List.checked(index); }
    int addItem(const QString& text) override { return List.addItem(text); }
    void deleteItem(int index) override { List.deleteItem(index); }
    int ItemIndex() const override { return List.ItemIndex(); }

private:
    // Not owned: the list box has to outlive this adapter.
    TCheckListBox& List;
};

} // namespace

// Builds from the inside out: SmsAlerts takes the raw pointer of SmsRecipients, and Notices takes
// a reference to Notifier, so each has to be made after what it uses. The adapter must also stay
// in place as long as the panel object does.
void TForm1::createSmsComponents() {
    SmsRecipients = std::make_unique<CheckListRecipients>(*chLstBox_gsm);
    // Lines reported by the panel go through ReportLine to Session, so none can be reported until
    // createSession has run.
    SmsAlerts = std::make_unique<SmsAlertPanel>(
        SmsAlertPanel::Controls{ed_host, ed_port, ed_from, ed_smstext, SmsRecipients.get()},
        [this](const QString& text) { ReportLine(text); });
    Notifier = new DesktopNotifier(this);
    Notices =
        std::make_unique<AlertNotices>(*Notifier, AlertNotices::Sinks{[this](const QString& note) {
            // The icon is looked up for each note; a note that comes while there is no icon is
            // dropped.
            if (TrayIcon1)
                TrayIcon1->SetHintNote(note);
        }});
    connectGuarded(btn_alerts, &QPushButton::clicked, this,
                   [this] { btn_alertsClick(btn_alerts); });

    connectGuarded(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(btn_add); });
    connectGuarded(btn_change, &QPushButton::clicked, this,
                   [this] { btn_changeClick(btn_change); });
    connectGuarded(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(btn_del); });
    connectGuarded(btn_sms2email, &QPushButton::clicked, this,
                   [this] { btn_sms2emailClick(btn_sms2email); });
}

// Uses Session without a check, so it may be called only after createSession.
void TForm1::ReportLine(const QString& text) {
    Session->Report(text);
}

// Called after the settings are loaded and after the Alerts dialog is accepted. The session goes
// first, because the number rule is then read back from the alert's own settings.
void TForm1::ApplyAlertSettings() {
    Session->ApplyAlertSettings();
    if (SmsAlerts)
        SmsAlerts->SetNumberRule(Session->Alert().Settings().sms);
}

void TForm1::btn_alertsClick(QObject*) {
    AlertsDialog dialog(this, Session->Alert().Settings(),
                        AlertsDialog::Server{ed_host, ed_port, ed_from, SmsRecipients.get()});
    // Modem and push settings are read from the Conf in memory each time the dialog opens, so it
    // shows values accepted earlier even if they were not saved to disk yet.
    dialog.SetModemSettings(ModemSettings::read(Session->Conf(), nullptr));
    dialog.SetPushSettings(PushSettings::read(Session->Conf(), nullptr));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept like the panel's other edits: written by "Save", undone by closing the panel.
    dialog.Settings().write(Session->Conf());
    // All three groups go into the Conf before ApplyAlertSettings, which is handed no values of
    // its own. SaveSettings later writes the alert's settings over the Conf, so the alert has to
    // hold the accepted ones by then.
    dialog.Modem().write(Session->Conf());
    dialog.Push().write(Session->Conf());
    ApplyAlertSettings();
}

void TForm1::btn_addClick(QObject*) {
    SmsAlerts->btn_addClick();
}

void TForm1::btn_changeClick(QObject*) {
    SmsAlerts->btn_changeClick();
}

void TForm1::btn_delClick(QObject*) {
    SmsAlerts->btn_delClick();
}

void TForm1::btn_sms2emailClick(QObject*) {
    SmsAlerts->btn_sms2emailClick();
}

void TForm1::StartSmsAlert() {
    Session->Alert().StartSmsAlert();
}
