#pragma once

// A recording window and a scripted SMTP client for the SMS alert's dispatch logic, so that
// failures a real server never gives (seven in one exchange) can be played.

#include "alert/AlertPolicy.h"
#include "alert/ManualRepeatTimers.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmsMailChannel.h"
#include "alert/SmsMailer.h"

#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>
#include <stdexcept>

class RecordingSmsHost : public SmsAlertHost {
public:
    QStringList Items; // texts of the checked items
    QString From = "Office";
    QString Text = "Link down";
    QString Host = "127.0.0.1";
    QString Port = "2525";
    QStringList Results;
    QStringList Outcomes; // "number:sent" or "number:failed:reason"
    int Beeps = 0;

    QStringList CheckedNumbers() const override { return Items; }
    QString SenderTag() const override { return From; }
    QString AlertText() const override { return Text; }
    QString SmtpHost() const override { return Host; }
    QString SmtpPort() const override { return Port; }
    void ReportSmsResult(const QString& text) override { Results << text; }
    QStringList Kinds; // the kind of each failure
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override {
        Outcomes << (sent ? number + ":sent" : number + ":failed:" + reason);
        if (!sent)
            Kinds << kind;
    }
    void Beep() override { ++Beeps; }
};

inline const char* RequestName(TSmtpRequest r) {
    switch (r) {
    case smtpConnect:
        return "Connect";
    case smtpHelo:
        return "Helo";
    case smtpMailFrom:
        return "MailFrom";
    case smtpRcptTo:
        return "RcptTo";
    case smtpData:
        return "Data";
    case smtpQuit:
        return "Quit";
    case smtpEhlo:
        return "Ehlo";
    case smtpStartTls:
        return "StartTls";
    case smtpAuth:
        return "Auth";
    default:
        return "other";
    }
}

// Completes every request later through the event loop with the code the script gives
// for it; a script may also raise at once, as the client does for a refused request.
class ScriptedMailer : public SmsMailer {
public:
    // (address being served, request) -> completion code; throw to refuse at once.
    std::function<quint16(const QString& address, TSmtpRequest)> Script = [](auto, auto) {
        return quint16(0);
    };
    SmsAlert* Alert = nullptr;
    bool IsConnected = false;
    int FTag = 0;
    QString Address, Body, Host, Port;
    QString Failure = "550 refused"; // what FailureText() gives
    QStringList Log;                 // "Connect:addr", ...
    int Outstanding = 0;
    bool Stuck = false; // requests are taken and never completed (a server that went quiet)

    bool Connected() const override { return IsConnected; }
    int Tag() const override { return FTag; }
    void SetTag(int tag) override { FTag = tag; }
    void PrepareMessage(const QString& host, const QString& port, const QString& address,
                        const QString& body) override {
        Host = host;
        Port = port;
        Address = address;
        Body = body;
    }
    QString FailureText() const override { return Failure; }
    void Request(TSmtpRequest request) override {
        Log << QString("%1:%2").arg(RequestName(request), Address);
        if (Stuck)
            return;
        const quint16 code = Script(Address, request);
        ++Outstanding;
        // Like the client: later, from the event loop, under the general error report.
        invokeLater(QCoreApplication::instance(), [this, request, code] {
            --Outstanding;
            Alert->SmtpClientRequestDone(request, code);
        });
    }

    // Runs the event loop until nothing is outstanding (bounded).
    void Drain() {
        for (int i = 0; i < 10000 && Outstanding > 0; ++i)
            QCoreApplication::processEvents();
    }
};

struct SmsRig {
    RecordingSmsHost Host;
    ScriptedMailer Mailer;
    SmsAlert Alert{Host, Mailer};
    SmsRig() { Mailer.Alert = &Alert; }
};

// SMS by mail as the alert policy's channel, the main host's exchange over the scripted client
// and the repeats on the given test clock.
struct SmsChannelRig {
    RecordingSmsHost Host;
    ScriptedMailer Mailer;
    ManualRepeatTimers Timers;
    AlertPolicy Policy;
    SmsMailChannel* Sms = new SmsMailChannel(Host, Mailer, [] { return false; });
    QList<AlertOutcome> Outcomes;

    explicit SmsChannelRig(FixedClock& clock) : Timers(clock) {
        Policy.setRepeatTimers(Timers.maker());
        Policy.addChannel(Sms);
        Mailer.Alert = &Sms->mainAlert();
        QObject::connect(&Policy, &AlertPolicy::outcome,
                         [this](const AlertOutcome& o) { Outcomes << o; });
    }
    // As the programs apply [alerts].
    void Apply(const AlertSettings& s) {
        Sms->setSettings(s);
        Policy.setOnRecovery(s.onRecovery);
        Policy.setRepeatMinutes(s.repeatMinutes);
        Policy.setHoldMaxMinutes(s.holdMaxMinutes);
    }
};
