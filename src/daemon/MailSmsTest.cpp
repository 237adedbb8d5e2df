/*
 * Runs the real SMS alert once with a test text and hands each number's result to a callback. The
 * object is the alert's host: SmsAlert asks it for numbers, text and server, and reports back
 * through SmsMessageResult. Each finished SMTP request goes to the alert first, and once the alert
 * is no longer running the done callback is called.
 */
#include "daemon/MailSmsTest.h"

#include "alert/AlertTexts.h"
#include "daemon/DaemonSettings.h"
#include "daemon/DaemonTexts.h"
#include "smtp/SmtpClient.h"

#include <QMetaObject>

using S = SettingsControls;

MailSmsTest::MailSmsTest(const DaemonSettings& settings, const AlertSettings& alertSettings)
    : Settings(settings), FClient(new TSmtpClient), FMailer(*FClient), FAlert(*this, FMailer) {
    FAlert.SetSettings(alertSettings);
    // The alert must see the result first, since that is what changes Running(). FDone is emptied
    // before it is called, so one start gives at most one call.
    FClient->OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        FAlert.SmtpClientRequestDone(rq, code);
        if (!FAlert.Running() && FDone)
            std::exchange(FDone, nullptr)();
    };
}

MailSmsTest::~MailSmsTest() {
    // Cleared first because the client outlives this object until the event loop frees it, and the
    // handler holds this.
    FClient->OnRequestDone = nullptr;
    FClient->Abort();
    // Its sockets may still have events posted: let the loop free it.
    FClient->deleteLater();
}

QStringList MailSmsTest::numbers() const {
    QStringList out;
    for (const QString& item : CheckedNumbers())
        out.append(FAlert.Settings().sms.Number(item));
    return out;
}

bool MailSmsTest::start(std::function<void(const AlertOutcome&)> outcome,
                        std::function<void()> done) {
    if (numbers().isEmpty())
        return false;
    // Both callbacks are stored before the alert starts, as it may end within StartSmsAlert.
    FOutcome = std::move(outcome);
    FDone = std::move(done);
    FAlert.StartSmsAlert();
    // Ended before any exchange (a connection already held): the end still comes.
    if (!FAlert.Running() && FDone)
        QMetaObject::invokeMethod(
            FClient, [this] { std::exchange(FDone, nullptr)(); }, Qt::QueuedConnection);
    return true;
}

QStringList MailSmsTest::CheckedNumbers() const {
    return Settings.checkedRecipients();
}

QString MailSmsTest::SenderTag() const {
    return Settings.text(S::ed_from);
}

// Unlike the sender and server, which come from the settings, the text is fixed, so a test is not
// mistaken for a real alert.
QString MailSmsTest::AlertText() const {
    return QString::fromUtf8(AlertTexts::kTestText);
}

QString MailSmsTest::SmtpHost() const {
    return Settings.text(S::ed_host);
}

QString MailSmsTest::SmtpPort() const {
    return Settings.text(S::ed_port);
}

void MailSmsTest::ReportSmsResult(const QString&) {
    // The designed result line belongs to the list and the log; a test prints its own.
}

// The check is needed because calling an empty std::function throws.
void MailSmsTest::SmsMessageResult(const QString& number, bool sent, const QString& reason,
                                   const QString& kind) {
    if (!FOutcome)
        return;
    AlertOutcome o;
    o.channel = QString::fromLatin1(DaemonTexts::kMailSmsChannel);
    o.recipient = number;
    o.sent = sent;
    o.reason = reason;
    o.kind = kind;
    o.messageKind = AlertMessage::Kind::Test;
    FOutcome(o);
}
