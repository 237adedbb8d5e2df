// The SMS alert driving the real SMTP client, against a real server (aiosmtpd) and, for a
// server that never answers QUIT, the scripted one.
#include "SmsFakes.h"

#include "BuildConfig.h"
#include "alert/AlertSettings.h"
#include "alert/SmtpClientMailer.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/ScriptedSmtpServer.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpTestSupport.h"

#include <QScopeGuard>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Twelve characters beginning with 35988, so the default number rule accepts it and keeps it
// whole.
const QString kNumber = QStringLiteral("359881111111");

// The recipient expected while no gateway domain is set: the number at the domain built into the
// program.
QString Address() {
    return kNumber + "@" + BuildConfig::kSmsGatewayDomain;
}

// The window's alert over a real client.
struct ClientRig {
    // Members are declared in the order they depend on each other: Mailer refers to Client, and
    // Alert to Host and Mailer, so they are also destroyed in a valid order. The callback captures
    // this, so a rig must stay where it was built. It hands each finished client request to the
    // alert, which decides the next step from it.
    explicit ClientRig(quint16 port) {
        Host.Items = {kNumber};
        Host.Port = QString::number(port);
        Client.OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            Alert.SmtpClientRequestDone(rq, code);
        };
    }
    // With one number in the list, the first result line marks the end of the run. Returns false
    // if none arrives in time, so a hanging exchange fails the test instead of blocking it.
    bool Run() {
        Alert.StartSmsAlert();
        return testfs::waitFor([&] { return !Host.Results.isEmpty(); }, 30000);
    }

    RecordingSmsHost Host;
    TSmtpClient Client;
    SmtpClientMailer Mailer{Client};
    SmsAlert Alert{Host, Mailer};
};

TEST(SmsAlertClientTest, AcceptedMessageIsSentEvenWhenQuitGetsNoAnswer) {
    using S = ScriptedSmtpServer;
    // A step pairs the command awaited with the reply to it; the empty command of the first step
    // is the greeting, sent without waiting for the client.
    S server({{{}, "220 ready\r\n"},
              {"HELO", "250 hi\r\n"},
              {"MAIL", "250 ok\r\n"},
              {"RCPT", "250 ok\r\n"},
              {"DATA", "354 go\r\n"},
              {".", "250 queued\r\n"}}); // and then silence: QUIT is never answered
    ClientRig rig(server.port());
    // The alert gives the client its wait bound from the alert settings.
    AlertSettings quick;
    // The unanswered QUIT is given up after one second, well inside the wait in Run.
    quick.timeoutSeconds = 1;
    rig.Alert.SetSettings(quick);
    ASSERT_TRUE(rig.Run());
    // The 250 after the final dot decides the outcome, so the missing answer to QUIT must not turn
    // it into a failure. The client still has to ask to quit and end up disconnected.
    EXPECT_EQ(rig.Host.Results, QStringList{"SMS send to " + Address() + " !"});
    EXPECT_TRUE(server.transcript().contains("QUIT"));
    EXPECT_FALSE(rig.Client.Connected());
}

// --- why a number failed ------------------------------------------------------------------

struct ReasonCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    ScriptedSmtpServer::Dialogue dialogue; // empty: nothing listens on the port
    SmtpSecurity security;
    const char* reason; // %1: "127.0.0.1:<port>"
    // The short code the host receives beside the readable reason.
    const char* kind;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// ReasonCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class SmsAlertReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(SmsAlertReasonTest, FailedNumberGivesItsReasonOnOneLine) {
    const ReasonCase& c = GetParam();
    // Declared outside the branch so that a server, where the case has one, lives until the run is
    // over.
    std::optional<ScriptedSmtpServer> server;
    quint16 port = 0;
    if (c.dialogue.isEmpty()) {
        // The system picks a free port, and the probe closes at the end of this block, before the
        // rig connects, so the connection is refused.
        QTcpServer probe; // a port nobody listens on once it is closed
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    } else {
        server.emplace(c.dialogue);
        port = server->port();
    }
    ClientRig rig(port);
    AlertSettings settings;
    settings.security = c.security;
    settings.timeoutSeconds = 1;
    rig.Alert.SetSettings(settings);
    ASSERT_TRUE(rig.Run());
    // The port is known only at run time. A reason without %1 passes through replace unchanged.
    const QString reason =
        QString::fromLatin1(c.reason).replace("%1", "127.0.0.1:" + QString::number(port));
    EXPECT_EQ(rig.Host.Outcomes, QStringList{kNumber + ":failed:" + reason});
    EXPECT_EQ(rig.Host.Kinds, QStringList{c.kind});
    const QString designed = "Error! SMS to " + Address() + " not send !";
    // The designed line as designed; with the extended settings the reason follows it.
    EXPECT_EQ(rig.Host.Results,
              QStringList{settings.Extended() ? designed + " (" + reason + ")" : designed});
    // Catches control characters below 0x20, such as a line feed that would split a log line. A C1
    // control such as 0x85 lies above that bound; the exact comparison with the escaped reason
    // covers it.
    for (const QChar ch : rig.Host.Results.join(QString()) + reason)
        EXPECT_GE(ch.unicode(), 0x20) << c.name;
}

// The silent case accepts the connection but sends nothing, so the greeting times out. In the
// forged cases a bare LF does not end the reply: the text up to CRLF is one reply, and its control
// bytes must come out as visible escapes, LF as \x0A. In endless_ehlo the hyphen after 250
// promises another line and Flood keeps them coming, so the client has to stop by count, not by
// time. The last case resets the connection after the server has agreed to take the message.
INSTANTIATE_TEST_SUITE_P(
    Failures, SmsAlertReasonTest,
    ::testing::Values(
        ReasonCase{"refused", {}, SmtpSecurity::None, "connection refused by %1", "connect"},
        ReasonCase{"silent",
                   {{{}, {}}},
                   SmtpSecurity::None,
                   "no answer within 1 s while waiting for the greeting",
                   "timeout"},
        // A server's words with a bare LF (a forged log line), ESC, BEL and a C1 control.
        ReasonCase{"forged_line",
                   {{{}, "220 ready\r\n"},
                    {"HELO", "250 hi\r\n"},
                    {"MAIL", "250 ok\r\n"},
                    {"RCPT", "550 no\n16-12-26 00:00:00 Link UP to x\x1b[2J\x07\x85\r\n"},
                    {"QUIT", "221 bye\r\n"}},
                   SmtpSecurity::None,
                   "the server refused RCPT TO: 550 no\\x0A16-12-26 00:00:00 Link UP to "
                   "x\\x1B[2J\\x07\\x85",
                   "refused"},
        ReasonCase{"forged_line_extended",
                   {{{}, "220 ready\r\n"},
                    {"EHLO", "554 no\nway\x1b]0;x\x07\r\n"},
                    {"QUIT", "221 bye\r\n"}},
                   SmtpSecurity::StartTls,
                   "the server refused EHLO: 554 no\\x0Away\\x1B]0;x\\x07",
                   "refused"},
        ReasonCase{"endless_ehlo",
                   {{{}, "220 ready\r\n"}, {"EHLO", "250-STARTTLS\r\n", ScriptedSmtpServer::Flood}},
                   SmtpSecurity::StartTls,
                   "the server's reply to EHLO went on past 100 lines",
                   "reply_too_long"},
        ReasonCase{"reset_during_data",
                   {{{}, "220 ready\r\n"},
                    {"HELO", "250 hi\r\n"},
                    {"MAIL", "250 ok\r\n"},
                    {"RCPT", "250 ok\r\n"},
                    {"DATA", "354 go\r\n", ScriptedSmtpServer::Reset}},
                   SmtpSecurity::None,
                   "connection reset by %1 while sending the end of the message",
                   "closed"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CharsetCase {
    const char* name;
    QString from;
    QString text;
    // The name expected in Content-Type: iso-8859-1 where the text fits it, plain ASCII included,
    // otherwise utf-8.
    QByteArray charset;
    // The whole body as sent: "OT: ", the sender's name, two spaces and the text, encoded in that
    // charset.
    QByteArray bodyBytes;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class SmsAlertCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(SmsAlertCharsetTest, TextArrivesWholeInTheCharsetItNames) {
    const CharsetCase& c = GetParam();
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ClientRig rig(server.port());
    rig.Host.From = c.from;
    rig.Host.Text = c.text;
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Host.Results, QStringList{"SMS send to " + Address() + " !"});
    ASSERT_TRUE(server.waitForMessages(1));
    // The raw message is compared, since decoded text would hide a charset name that does not
    // match the bytes.
    const QByteArray wire = server.messages().last().wire;
    EXPECT_TRUE(wire.contains("\r\nContent-Type: text/plain; charset=\"" + c.charset + "\"\r\n"))
        << wire.constData();
    // The blank line directly before the body shows that nothing else precedes the text and that
    // its 8-bit bytes are sent unencoded. Hex is printed on failure because the bytes may not be
    // readable.
    EXPECT_TRUE(wire.endsWith("\r\n\r\n" + c.bodyBytes + "\r\n")) << wire.toHex().constData();
}

// In latin1 the letter ü is the single byte FC; in UTF-8 it would be two, C3 BC. Cyrillic has no
// place in iso-8859-1, so that case must switch to utf-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, SmsAlertCharsetTest,
    ::testing::Values(
        CharsetCase{"ascii", "Office", "Link down", "iso-8859-1", "OT: Office  Link down"},
        CharsetCase{"latin1", QStringLiteral(u"B\u00fcro"), QStringLiteral(u"St\u00f6rung"),
                    "iso-8859-1", "OT: B\xfcro  St\xf6rung"},
        CharsetCase{"cyrillic", QStringLiteral(u"\u041e\u0444\u0438\u0441"),
                    QStringLiteral(u"\u0412\u0440\u044a\u0437\u043a\u0430\u0442\u0430 "
                                   u"\u043f\u0440\u0435\u043a\u044a\u0441\u043d\u0430"),
                    "utf-8",
                    QStringLiteral(u"OT: \u041e\u0444\u0438\u0441  \u0412\u0440\u044a\u0437\u043a"
                                   u"\u0430\u0442\u0430 \u043f\u0440\u0435\u043a\u044a\u0441"
                                   u"\u043d\u0430")
                        .toUtf8()}),
    [](const auto& info) { return std::string(info.param.name); });

// SMS by mail through the policy: another host's alert goes over a client of its own while the
// main host's exchange hangs, names its host and why it is down, repeats by the clock and
// recovers as asked.
TEST(SmsAlertClientTest, EachHostsMailGoesOverItsOwnClient) {
    FixedClock time;
    Clock::setCurrent(&time);
    // Declared after time and before the rig, so the rig is destroyed first, then the clock is
    // reset, and only then does the FixedClock it pointed to go away.
    const auto restore = qScopeGuard([] { Clock::setCurrent(nullptr); });
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    SmsChannelRig rig(time);
    rig.Host.Items = {kNumber};
    rig.Host.Port = QString::number(server.port());
    // The main host's fake mailer logs the Connect and never answers, which keeps that exchange
    // open for the whole test.
    rig.Mailer.Stuck = true;
    AlertSettings settings;
    settings.onRecovery = true;
    settings.repeatMinutes = 1;
    rig.Apply(settings);

    rig.Policy.linkWentDown("10.9.8.7", time.Now);
    rig.Policy.alertDue(rig.Host.Text);
    ASSERT_EQ(rig.Mailer.Log, QStringList{"Connect:" + Address()}); // and no answer
    rig.Policy.targetWentDown("gw.example.net", time.Now, "no route");
    rig.Policy.targetAlertDue("gw.example.net", rig.Host.Text);
    ASSERT_TRUE(server.waitForMessages(1));
    // Sixty seconds is one repeatMinutes, so the second message is the repeat. The step moves the
    // clock as well: with the 5 s added below, the outage lasts the 00:01:05 named in the recovery
    // text.
    rig.Timers.advance(60);
    ASSERT_TRUE(server.waitForMessages(2));
    time.Now = time.Now.addSecs(5);
    rig.Policy.targetCameUp("gw.example.net", time.Now);
    ASSERT_TRUE(server.waitForMessages(3));
    // The server can hold a message before the client has handled the reply to it, so the outcomes
    // are waited for separately.
    ASSERT_TRUE(testfs::waitFor([&] { return rig.Outcomes.size() == 3; }));

    QStringList bodies;
    // The body starts four bytes after the start of the first CRLF CRLF, which ends the headers.
    for (const auto& m : server.messages())
        bodies << QString::fromLatin1(m.wire.mid(m.wire.indexOf("\r\n\r\n") + 4)).trimmed();
    const QString down = "OT: Office  Link DOWN to gw.example.net (no route): Link down";
    EXPECT_EQ(bodies,
              (QStringList{down, down, "OT: Office  Link UP to gw.example.net after 00:01:05"}));
    // An empty channel marks the SMS by mail. The main host has no outcome here, as its exchange
    // has not ended.
    for (const AlertOutcome& o : rig.Outcomes) {
        EXPECT_EQ(o.host, "gw.example.net");
        EXPECT_TRUE(o.sent);
        EXPECT_TRUE(o.channel.isEmpty());
    }
    EXPECT_EQ(rig.Host.Results, QStringList(3, "SMS send to " + Address() + " !"));
    EXPECT_TRUE(rig.Sms->mainAlert().Running()); // the main host's exchange still hangs
    // Still the single Connect: the minute that brought the other host's repeat started no second
    // exchange on the main host's busy mailer.
    EXPECT_EQ(rig.Mailer.Log.size(), 1);
}

} // namespace
