// The scrubber between a peer's words and a reason: every configured secret, in each form it
// goes on the wire in, comes out as "<secret>"; and the SMTP client's reasons against a server
// that repeats the login in its refusal.
#include "smtp/SecretScrubber.h"
#include "fixtures/ScriptedSmtpServer.h"
#include "smtp/SmtpTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString B64(const QByteArray& s) {
    return QString::fromLatin1(s.toBase64());
}

TEST(SecretScrubberTest, EveryFormOfEverySecretIsMasked) {
    SecretScrubber s;
    s.addSmtpLogin("alice", "pässwort");
    s.addUrl(QUrl("https://bob:hunter22@hooks.example/services/T0/B0/XyZ?key=k3y%2Fz"));
    s.add("tk_123");
    s.add("ab"); // too short to mask: it would hit ordinary words
    const struct {
        QString text;
        QString scrubbed;
    } cases[] = {
        {"535 no: pässwort", "535 no: <secret>"},
        {"535 AUTH PLAIN " + B64(QByteArray("alice\0alice\0", 12) + QString("pässwort").toUtf8()),
         "535 AUTH PLAIN <secret>"},
        {"refused " + B64(QByteArray("\0alice\0p\xe4sswort", 15)), "refused <secret>"},
        {"535 " + B64("pässwort") + " and " + B64("p\xe4sswort"), "535 <secret> and <secret>"},
        {"POST /services/T0/B0/XyZ?key=k3y%2Fz HTTP/1.1", "POST <secret>?<secret> HTTP/1.1"},
        {"path services/T0/B0/XyZ, query key=k3y/z", "path <secret>, query <secret>"},
        {"user bob:hunter22 and hunter22", "user <secret> and <secret>"},
        {"Authorization: Bearer tk_123tk_123", "Authorization: Bearer <secret><secret>"},
        // Nothing else changes; a mask is never matched again.
        {"ab cd <secret>", "ab cd <secret>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.scrub(c.text), c.scrubbed) << c.text.toStdString();

    // A bare "/" path is no secret; without secrets the text is as it came.
    SecretScrubber root;
    root.addUrl(QUrl("https://hooks.example/"));
    EXPECT_TRUE(root.empty());
    EXPECT_EQ(root.scrub("a/b"), "a/b");
}

// A login in a URL, decoded as a relay may show it, without Qt's refusal on stderr.
TEST(SecretScrubberTest, AUrlsLoginIsMaskedDecodedAndAsWritten) {
    static int warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtWarningMsg)
                ++warnings;
        });
    SecretScrubber s;
    s.addUserInfo(QUrl("https://b%C3%B6b:p%40ss%3Aw0rd@push.example/topic"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(s.scrub("as bob sent: böb:p@ss:w0rd"), "as bob sent: <secret>");
    EXPECT_EQ(s.scrub("raw b%C3%B6b:p%40ss%3Aw0rd"), "raw <secret>");
    EXPECT_EQ(s.scrub("p@ss:w0rd alone"), "<secret> alone");
}

// A server that repeats the AUTH command (PLAIN) or the LOGIN answers in its 535.
TEST(SecretScrubberTest, TheSmtpClientsReasonNeverRepeatsTheLogin) {
    using S = ScriptedSmtpServer;
    const QByteArray ehlo = "250-relay\r\n250 AUTH PLAIN LOGIN\r\n";
    const QByteArray plain = B64(QByteArray("alice\0alice\0s3cret!", 19)).toLatin1();
    const QByteArray user = B64("alice").toLatin1(), password = B64("s3cret!").toLatin1();
    const struct {
        const char* name;
        TSmtpAuthType type;
        S::Dialogue dialogue;
    } cases[] = {
        {"plain",
         smtpAuthPlain,
         {{{}, "220 relay\r\n"},
          {"EHLO", ehlo},
          {"AUTH PLAIN", "535 5.7.8 refused: AUTH PLAIN " + plain + " s3cret!\r\n"}}},
        {"login",
         smtpAuthLogin,
         {{{}, "220 relay\r\n"},
          {"EHLO", ehlo},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {user, "334 UGFzc3dvcmQ6\r\n"},
          {password, "535 refused " + user + " " + password + "\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S server(c.dialogue);
        RecordingClient client(server.port());
        client.SetUsername("alice");
        client.SetPassword("s3cret!");
        client.SetAuthType(c.type);
        ASSERT_TRUE(client.Run(&TSmtpClientBase::Connect));
        ASSERT_TRUE(client.Run(&TSmtpClientBase::Ehlo));
        ASSERT_TRUE(client.Run(&TSmtpClientBase::Auth));
        const QString reason = client.FailureReason();
        EXPECT_TRUE(reason.contains("535")) << reason.toStdString();
        EXPECT_TRUE(reason.contains("<secret>")) << reason.toStdString();
        for (const QString& secret :
             {QString("s3cret!"), B64(plain), QString(plain), QString(password)})
            EXPECT_FALSE(reason.contains(secret)) << reason.toStdString();
    }
}

} // namespace
