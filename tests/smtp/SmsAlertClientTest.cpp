// The SMS alert driving the real SMTP client, against a real server (aiosmtpd) and, for a
// server that never answers QUIT, the scripted one.
#include "SmsFakes.h"

#include "BuildConfig.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/ScriptedSmtpServer.h"
#include "smtp/AlertSettings.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientMailer.h"
#include "smtp/SmtpTestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kNumber = QStringLiteral("359881111111");

QString Address() {
    return kNumber + "@" + BuildConfig::kSmsGatewayDomain;
}

// The window's alert over a real client.
struct ClientRig {
    // The host gets its number and port before any alert starts. The lambda is the only link from
    // the client's completions back to the alert, and it captures this rig, so a rig must stay
    // where it was built.
    explicit ClientRig(quint16 port) {
        Host.Items = {kNumber};
        Host.Port = QString::number(port);
        Client.OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            Alert.SmtpClientRequestDone(rq, code);
        };
    }
    // StartSmsAlert only begins the work, so this waits up to 30 seconds for the first result
    // line. The rig has one recipient, so one line means the alert has reported; false means
    // nothing came.
    bool Run() {
        Alert.StartSmsAlert();
        return testfs::waitFor([&] { return !Host.Results.isEmpty(); }, 30000);
    }

    // The order of these members matters: Mailer takes a reference to Client, and Alert is built
    // from Window, Host and Mailer. They are destroyed in reverse, so Alert goes first.
    SmsWindowFields Window;
    RecordingSmsHost Host;
    TSmtpClient Client;
    SmtpClientMailer Mailer{Client};
    SmsAlert Alert{Window.Fields(), Host, Mailer};
};

TEST(SmsAlertClientTest, AcceptedMessageIsSentEvenWhenQuitGetsNoAnswer) {
    using S = ScriptedSmtpServer;
    // Each entry pairs the start of an expected line with the reply to it; the first, with no line
    // to expect, is the greeting.
    S server({{{}, "220 ready\r\n"},
              {"HELO", "250 hi\r\n"},
              {"MAIL", "250 ok\r\n"},
              {"RCPT", "250 ok\r\n"},
              {"DATA", "354 go\r\n"},
              {".", "250 queued\r\n"}}); // and then silence: QUIT is never answered
    ClientRig rig(server.port());
    // The alert gives the client its wait bound from the alert settings.
    AlertSettings quick;
    // One second keeps the unanswered QUIT well inside the 30 seconds Run allows.
    quick.timeoutSeconds = 1;
    rig.Alert.SetSettings(quick);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.Host.Results, QStringList{"SMS send to " + Address() + " !"});
    // This proves that the silent stage was really reached, and the next check that the client
    // hung up by itself.
    EXPECT_TRUE(server.transcript().contains("QUIT"));
    EXPECT_FALSE(rig.Client.Connected());
}

struct CharsetCase {
    const char* name;
    QString from;
    QString text;
    QByteArray charset;
    QByteArray bodyBytes;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of a dump of
// its bytes.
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
    const QByteArray wire = server.messages().last().wire;
    EXPECT_TRUE(wire.contains("\r\nContent-Type: text/plain; charset=\"" + c.charset + "\"\r\n"))
        << wire.constData();
    // Anchoring the body between the blank line after the headers and the end of the message makes
    // a cut or an added line fail.
    EXPECT_TRUE(wire.endsWith("\r\n\r\n" + c.bodyBytes + "\r\n")) << wire.toHex().constData();
}

// The body is "OT: ", the sender, two spaces and the text. Latin-1 letters take one byte each, as
// in \xfc for the u with umlaut, while Cyrillic does not fit that charset and goes out as UTF-8.
// The hex escapes end at the "r" after them, which is no hex digit; a following a to f would be
// swallowed.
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

} // namespace
