// The sender, subject and greeting of [smtp], and the numbers and gateway of [sms], on the
// wire (aiosmtpd), and mail_from against a real relay that binds senders to logins (Postfix
// with Dovecot's SASL, reject_sender_login_mismatch): the designed null sender is refused,
// the configured sender (or a login that is an address) is accepted.
#include "SmsFakes.h"

#include "alert/AlertSettings.h"
#include "alert/SmtpClientMailer.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/PostfixServer.h"
#include "smtp/SmtpClient.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// Sends alerts through the real SMTP client and checks what arrives, first at a recording server
// and then at a relay that ties senders to logins. RelayRig joins the parts: SmsAlert sends
// through the mailer, the client reports each finished request back to SmsAlert, and the host
// records one outcome per number, such as "359881111111:sent". Tests that need the relay are
// skipped where it is not available.
const QString kNumber = QStringLiteral("359881111111");

// Alert and Mailer hold references to the members declared above them, so that order must stay.
// The callback captures this, so a rig must stay where it was built.
struct RelayRig {
    explicit RelayRig(quint16 port) {
        Host.Items = {kNumber};
        Host.Port = QString::number(port);
        Client.OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            Alert.SmtpClientRequestDone(rq, code);
        };
    }
    // Applies the settings before the alert starts and waits up to 60 seconds for an outcome. If
    // none comes, value(0) returns an empty string instead of reading past the end. An outcome
    // left from an earlier run would end the wait at once, so each run gets a new rig.
    QString Run(const AlertSettings& settings) {
        Alert.SetSettings(settings);
        Alert.StartSmsAlert();
        EXPECT_TRUE(testfs::waitFor([&] { return !Host.Outcomes.isEmpty(); }, 60000));
        return Host.Outcomes.value(0);
    }

    RecordingSmsHost Host;
    TSmtpClient Client;
    SmtpClientMailer Mailer{Client};
    SmsAlert Alert{Host, Mailer};
};

// Leaves mailFrom at its default, so a test sees which sender the login alone leads to.
AlertSettings LoginAs(const QString& user) {
    AlertSettings s;
    s.user = user;
    s.password = QLatin1String(PostfixServer::kPassword);
    s.timeoutSeconds = 30;
    return s;
}

TEST(MailSenderTest, SenderSubjectAndGreetingGoOnTheWire) {
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    AlertSettings settings;
    settings.mailFrom = QStringLiteral("alerts@example.net");
    settings.subject = QStringLiteral("Netvigil: Связь");
    settings.heloName = QStringLiteral("monitor.example.net");
    // With no prefix set, a number from another country is accepted as it is written.
    settings.sms.prefix.clear();
    settings.sms.gatewayDomain = QStringLiteral("sms.operator.example");
    RelayRig rig(server.port());
    rig.Host.Items = {QStringLiteral("+4915112345678")};
    EXPECT_EQ(rig.Run(settings), QStringLiteral("+4915112345678:sent"));
    ASSERT_TRUE(server.waitForMessages(1));
    const AiosmtpdServer::Message m = server.messages().last();
    EXPECT_EQ(m.helo, QStringLiteral("monitor.example.net"));
    EXPECT_EQ(m.mailFrom, QStringLiteral("alerts@example.net"));
    EXPECT_EQ(m.rcptTos, QStringList{QStringLiteral("+4915112345678@sms.operator.example")});
    EXPECT_TRUE(m.wire.startsWith("From: alerts@example.net\r\n")) << m.wire.constData();
    // Mail headers are ASCII, so a subject with Cyrillic letters travels as a UTF-8 encoded word.
    EXPECT_TRUE(m.wire.contains("\r\nSubject: =?UTF-8?B?TmV0dmlnaWw6INCh0LLRj9C30Yw=?=\r\n"))
        << m.wire.constData();
    EXPECT_TRUE(m.wire.contains("\r\nTo: +4915112345678@sms.operator.example\r\n"));
}

// Returns true when the test must be skipped. The caller issues GTEST_SKIP itself, since that
// macro returns from the function it stands in. With NETVIGIL_REQUIRE_PRIVILEGED set to a number
// other than 0, a missing relay also counts as a failure, so it cannot go unnoticed.
bool SkipWithoutRelay() {
    const QString why = PostfixServer::unavailable();
    if (why.isEmpty())
        return false;
    if (qEnvironmentVariableIntValue("NETVIGIL_REQUIRE_PRIVILEGED"))
        ADD_FAILURE() << why.toStdString() << " (NETVIGIL_REQUIRE_PRIVILEGED=1)";
    return true;
}

TEST(MailSenderTest, NullSenderRefusedConfiguredSenderAccepted) {
    if (SkipWithoutRelay())
        GTEST_SKIP() << PostfixServer::unavailable().toStdString();
    PostfixServer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();

    AlertSettings settings = LoginAs(QLatin1String(PostfixServer::kUser));
    {
        RelayRig rig(relay.port());
        const QString outcome = rig.Run(settings);
        // The login itself succeeds here; it is the empty sender that the relay turns down.
        EXPECT_TRUE(outcome.startsWith(kNumber + ":failed:")) << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(QStringLiteral("Sender address rejected")))
            << outcome.toStdString();
    }
    settings.mailFrom = QLatin1String(PostfixServer::kOwnedSender);
    {
        RelayRig rig(relay.port());
        EXPECT_EQ(rig.Run(settings), kNumber + ":sent") << relay.log().toStdString();
    }
    // An address the login does not own is refused as the relay says.
    settings.mailFrom = QStringLiteral("someone@netvigil.test");
    {
        RelayRig rig(relay.port());
        EXPECT_TRUE(rig.Run(settings).contains(QStringLiteral("not owned by user alice")));
    }
    EXPECT_TRUE(relay.log().contains(QStringLiteral("from=<alerts@netvigil.test>")));
}

TEST(MailSenderTest, ALoginThatIsAnAddressIsTheSender) {
    if (SkipWithoutRelay())
        GTEST_SKIP() << PostfixServer::unavailable().toStdString();
    const QString login = QLatin1String(PostfixServer::kOwnedSender);
    PostfixServer relay(login, login);
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    RelayRig rig(relay.port());
    // No mailFrom is set, so the message can pass only if the login's address is used as the
    // sender.
    EXPECT_EQ(rig.Run(LoginAs(login)), kNumber + ":sent") << relay.log().toStdString();
}

} // namespace
