// The window's SMS alert: its SMTP client, the "SMS Alert" group's handlers and the trigger.
#include "app/Form1.h"

#include "alert/AlertNotices.h"
#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/AlertsDialog.h"
#include "alert/ModemChannels.h"
#include "alert/PushChannels.h"
#include "alert/PushSettings.h"
#include "alert/RecipientList.h"
#include "alert/SmsAlertPanel.h"
#include "app/MonitorBinding.h"
#include "app/TCheckListBox.h"
#include "history/HistoryRecorder.h"
#include "metrics/LinkMetrics.h"
#include "platform/DesktopNotifier.h"
#include "platform/ErrorReport.h"
#include "platform/Timestamp.h"
#include "smtp/SmtpClient.h"
#include "tray/TTrayIcon.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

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
    TCheckListBox& List;
};

} // namespace

void TForm1::createSmsComponents() {
    // As built: Tag 0, LocalAddr "0.0.0.0", Port "smtp", no AUTH, iso-8859-1,
    // plain text, own headers off - the client's defaults.
    SmtpClient = new TSmtpClient(this);
    SmsRecipients = std::make_unique<CheckListRecipients>(*chLstBox_gsm);
    SmsAlerts = std::make_unique<SmsAlertPanel>(
        SmsAlertPanel::Controls{ed_host, ed_port, ed_from, ed_smstext, SmsRecipients.get()},
        *SmtpClient, SmsFields{SmsList, SmsText, SmtpErrors}, [this](const QString& text) {
            Display(Timestamp::line(text));
            LogFile.appendLine(text);
        });
    SmtpClient->OnRequestDone = [this](TSmtpClientBase* sender, TSmtpRequest rq, quint16 code) {
        SmtpClientRequestDone(sender, rq, code);
    };
    Notifier = new DesktopNotifier(this);
    Notices =
        std::make_unique<AlertNotices>(*Notifier, AlertNotices::Sinks{[this](const QString& note) {
            if (TrayIcon1)
                TrayIcon1->SetHintNote(note);
        }});
    SmsAlerts->OnMessageNotice = [this](const QString& number, bool sent, const QString& reason) {
        Notices->MessageResult(number, sent, reason);
    };
    Channels = new AlertPolicy(this);
    connect(Channels, &AlertPolicy::line, this,
            [this](const QString& t) { ErrorReport::run([&] { ReportLine(t); }); });
    connect(Channels, &AlertPolicy::outcome, this, [this](const AlertOutcome& o) {
        ErrorReport::run([&] {
            Notices->ChannelResult(o);
            if (History)
                History->recordAlert(o.recipient, o.sent, o.reason, o.channel);
            if (Metrics)
                Metrics->alertMessage(o.sent, o.kind, o.channel);
        });
    });
    connectGuarded(btn_alerts, &QPushButton::clicked, this,
                   [this] { btn_alertsClick(btn_alerts); });

    connectGuarded(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(btn_add); });
    connectGuarded(btn_change, &QPushButton::clicked, this,
                   [this] { btn_changeClick(btn_change); });
    connectGuarded(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(btn_del); });
    connectGuarded(btn_sms2email, &QPushButton::clicked, this,
                   [this] { btn_sms2emailClick(btn_sms2email); });
    // The SMS trigger: the down-time tick whose count reaches the SMS delay.
    if (Monitor) {
        LinkMonitor* core = &Monitor->Core();
        QObject::connect(core, &LinkMonitor::SmsAlertDue, this, [this] {
            ErrorReport::run([this] {
                Channels->alertDue(ed_smstext->text());
                StartSmsAlert();
            });
        });
        QObject::connect(core, &LinkMonitor::DownTickCounted, this, [this](int ticks, int delay) {
            ErrorReport::run([&] {
                Channels->downTick(ticks, delay, ed_smstext->text());
                SmsAlerts->Alert().DownTick(ticks, delay);
            });
        });
        QObject::connect(core, &LinkMonitor::LinkWentDown, this,
                         [this, core](const QString& target) {
                             ErrorReport::run([&] {
                                 SmsAlerts->Alert().LinkWentDown(core->OutageStart());
                                 Channels->linkWentDown(target, core->OutageStart());
                                 Notices->LinkWentDown(target);
                             });
                         });
        QObject::connect(core, &LinkMonitor::LinkCameUp, this, [this, core](const QString& target) {
            ErrorReport::run([&] {
                Notices->LinkCameUp(target);
                SmsAlerts->Alert().LinkCameUp(target, core->OutageEnd());
                Channels->linkCameUp(target, core->OutageEnd());
            });
        });
    }
}

void TForm1::ReportLine(const QString& text) {
    Display(Timestamp::line(text));
    LogFile.appendLine(text);
}

void TForm1::ApplyAlertSettings() {
    QStringList problems;
    const AlertSettings settings = AlertSettings::read(Conf, &problems);
    if (Channels && !Channels->busy()) {
        PushChannels::apply(*Channels, Conf, &problems);
        ModemChannels::apply(
            *Channels, Conf,
            [this] { return SmsAlerts ? SmsAlerts->CheckedNumbers() : QStringList(); }, &problems);
    }
    for (const QString& line : problems)
        ReportLine(line);
    if (SmsAlerts)
        SmsAlerts->Alert().SetSettings(settings);
    if (Notices)
        Notices->SetDesktopNotifications(settings.notifyDesktop);
}

void TForm1::btn_alertsClick(QObject*) {
    AlertsDialog dialog(this, SmsAlerts->Alert().Settings(),
                        AlertsDialog::Server{ed_host, ed_port, ed_from, SmsRecipients.get()});
    dialog.SetModemSettings(ModemSettings::read(Conf, nullptr));
    dialog.SetPushSettings(PushSettings::read(Conf, nullptr));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept like the panel's other edits: written by "Save", undone by closing the panel.
    dialog.Settings().write(Conf);
    dialog.Modem().write(Conf);
    dialog.Push().write(Conf);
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
    SmsAlerts->Alert().StartSmsAlert();
}

void TForm1::SendSMS() {
    SmsAlerts->Alert().SendSMS();
}

void TForm1::SmtpClientRequestDone(TSmtpClientBase*, TSmtpRequest RqType, quint16 ErrorCode) {
    SmsAlerts->Alert().SmtpClientRequestDone(RqType, ErrorCode);
}
