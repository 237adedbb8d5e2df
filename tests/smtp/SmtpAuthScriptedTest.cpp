// EHLO, AUTH and the chained requests against a scripted server.
#include "fixtures/ScriptedSmtpServer.h"
#include "smtp/Base64.h"
#include "smtp/SmtpTestSupport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using S = ScriptedSmtpServer;
const QByteArray kBanner = "220 scripted ESMTP\r\n";
// A hyphen after the code means that more lines follow, and a space marks the last one. The AUTH
// line offers all three login types these tests use.
const QByteArray kEhloOk = "250-scripted\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n250 8BITMIME\r\n";

QByteArray B64(const QByteArray& s) {
    return QByteArray(s).toBase64();
}

// ASSERT in this helper ends the helper only, so after a failed connect the calling test still
// runs on and fails at its next step.
void Connect(RecordingClient& c) {
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    ASSERT_EQ(c.Last(), (Done{smtpConnect, 0})) << c.LastResponse().toStdString();
}

// The answer the client sends to one CRAM-MD5 challenge.
QByteArray CramAnswer(const QString& user, const QString& password, const QByteArray& challenge,
                      quint16* code = nullptr, QString* lastResponse = nullptr) {
    // The last step matches the first four base64 characters of the user name. Four characters
    // encode three bytes, so with "tim" they do not depend on the space and digest that follow,
    // which the script cannot know beforehand.
    S accepting({{{}, kBanner},
                 {"EHLO", kEhloOk},
                 {"AUTH CRAM-MD5", "334 " + B64(challenge) + "\r\n"},
                 {B64(user.toLatin1()).left(4), "235 ok\r\n"}});
    RecordingClient c(accepting.port());
    c.SetUsername(user);
    c.SetPassword(password);
    c.SetAuthType(smtpAuthCramMD5);
    Connect(c);
    EXPECT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    EXPECT_TRUE(c.Run(&TSmtpClientBase::Auth));
    if (code)
        *code = c.Last().code;
    if (lastResponse)
        *lastResponse = c.LastResponse();
    // The greeting is not part of the transcript, so index 0 is EHLO, 1 is AUTH CRAM-MD5 and 2 the
    // answer. If the exchange broke off earlier, an empty array is returned and the caller's
    // comparison fails.
    const auto lines = accepting.transcript();
    return lines.size() >= 3 ? lines.at(2) : QByteArray();
}

TEST(SmtpAuthScriptedTest, CramMd5AnswersWithTheRfc2104Digests) {
    struct Case {
        QString password;
        QByteArray challenge;
        const char* digest;
    };
    // Passwords and challenges include bytes that are not text; fromLatin1 turns each byte into
    // exactly one character, so none is lost on the way in. The lengths of 4, 16 and 80 bytes lie
    // on both sides of MD5's 64-byte block, beyond which the key is hashed first.
    const Case cases[] = {
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {QString::fromLatin1(QByteArray(16, '\x0b')), "Hi There",
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {QString::fromLatin1(QByteArray(16, '\xaa')), QByteArray(50, '\xdd'),
         "56be34521d144c88dbb8c733f0e8b3f6"},
        // An 80-byte password is hashed to 16 bytes first (RFC 2202, case 6).
        {QString::fromLatin1(QByteArray(80, '\xaa')),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        // Starting from a value that is not success keeps an unset code from passing as 0.
        quint16 code = 0xFFFF;
        const QByteArray answer = CramAnswer("tim", c.password, c.challenge, &code);
        // Decoded, the answer is the user name, one space and the digest in lowercase hex.
        EXPECT_EQ(Base64Decode(answer), QByteArray("tim ") + c.digest);
        EXPECT_EQ(code, 0);
    }
}

TEST(SmtpAuthScriptedTest, ShortCramMd5ChallengeFailsWith500) {
    // The 334 reply carries nothing after its code, so there is no challenge to answer.
    S server({{{}, kBanner}, {"EHLO", kEhloOk}, {"AUTH CRAM-MD5", "334\r\n"}});
    RecordingClient c(server.port());
    c.SetUsername("tim");
    c.SetPassword("secret");
    c.SetAuthType(smtpAuthCramMD5);
    Connect(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    EXPECT_EQ(c.Last(), (Done{smtpAuth, 500}));
    EXPECT_EQ(c.LastResponse(), "500 Malformed MD5 Challege: 334");
    EXPECT_EQ(c.ErrorMessage(), "500 Malformed MD5 Challege: 334");
    // The condition never holds, so this simply runs for 100 ms and gives a stray line time to
    // arrive. The other such waits in these tests work the same way.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(server.transcript().size(), 2); // nothing answers the broken challenge
}

TEST(SmtpAuthScriptedTest, AuthRefusedWithoutEhloOrWithoutAType) {
    // HELO comes before EHLO on purpose: the same connection is first without ESMTP and then with
    // it. There is no AUTH step, because both refusals come from the client itself.
    S server({{{}, kBanner}, {"HELO", "250 hi\r\n"}, {"EHLO", kEhloOk}});
    RecordingClient c(server.port());
    c.SetAuthType(smtpAuthPlain);
    Connect(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    EXPECT_EQ(c.Last(), (Done{smtpAuth, 500}));
    EXPECT_EQ(c.LastResponse(), "500 ESMTP not supported.");
    // Even a refusal that needs no server reply must not complete inside the call that caused it.
    EXPECT_FALSE(c.doneInsideCall);

    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_EQ(c.Last(), (Done{smtpEhlo, 0}));
    // EHLO has now succeeded, so the missing type is the only reason left to refuse.
    c.SetAuthType(smtpAuthNone);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    EXPECT_EQ(c.Last(), (Done{smtpAuth, 500}));
    EXPECT_EQ(c.LastResponse(), "500 No Authorization Type Selected.");
    EXPECT_FALSE(c.doneInsideCall);
}

// The wire carries the credentials; the trace shows "****" in their place.
TEST(SmtpAuthScriptedTest, CredentialsAreMaskedInTheTraceOnly) {
    struct Case {
        TSmtpAuthType type;
        S::Dialogue dialogue;
        QList<QByteArray> wire; // lines after EHLO as the server got them
        QStringList commands;   // OnCommand after EHLO
    };
    // The length is given because the text holds two null bytes, at which a plain C string would
    // end: 5 + 1 + 5 + 1 + 6 = 18. PLAIN sends identity, user and password in one such block.
    const QByteArray plain = B64(QByteArray("alice\0alice\0s3cret", 18));
    // PLAIN puts everything on the command line, so only its argument is masked. LOGIN sends name
    // and password as lines of their own, and each is masked whole.
    const Case cases[] = {
        {smtpAuthPlain,
         {{{}, kBanner}, {"EHLO", kEhloOk}, {"AUTH PLAIN", "235 ok\r\n"}},
         {"AUTH PLAIN " + plain},
         {"AUTH PLAIN ****"}},
        {smtpAuthLogin,
         {{{}, kBanner},
          {"EHLO", kEhloOk},
          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
          {B64("alice"), "334 UGFzc3dvcmQ6\r\n"},
          {B64("s3cret"), "235 ok\r\n"}},
         {"AUTH LOGIN", B64("alice"), B64("s3cret")},
         {"AUTH LOGIN", "****", "****"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.type));
        S server(k.dialogue);
        RecordingClient c(server.port());
        c.SetUsername("alice");
        c.SetPassword("s3cret");
        c.SetAuthType(k.type);
        Connect(c);
        ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
        ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
        EXPECT_EQ(c.Last(), (Done{smtpAuth, 0})) << c.LastResponse().toStdString();
        // The first entry on both sides is the EHLO, which mid(1) skips. The server must have the
        // real values while the trace has only the masks.
        EXPECT_EQ(server.transcript().mid(1), k.wire);
        EXPECT_EQ(c.commands.mid(1), k.commands);
        // The user name counts as a credential here as well, so neither trace may show it in its
        // encoded form.
        for (const auto& line : c.display + c.commands) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(B64("alice")))) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(B64("s3cret")))) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(plain))) << line.toStdString();
        }
        // The display trace shows a sent line with "> " in front, so "****" becomes "> ****".
        QStringList shown;
        for (const auto& cmd : k.commands)
            shown << "> " + cmd;
        for (const auto& s : shown)
            EXPECT_TRUE(c.display.contains(s)) << s.toStdString();
    }
}

TEST(SmtpAuthScriptedTest, CramMd5ResponseIsMaskedInTheTrace) {
    S server(
        {{{}, kBanner},
         {"EHLO", kEhloOk},
         {"AUTH CRAM-MD5", "334 " + B64("<1896.697170952@postoffice.reston.mci.net>") + "\r\n"},
         {"dGlt", "235 ok\r\n"}});
    RecordingClient c(server.port());
    c.SetUsername("tim");
    c.SetPassword("tanstaaftanstaaf");
    c.SetAuthType(smtpAuthCramMD5);
    Connect(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    EXPECT_EQ(c.Last(), (Done{smtpAuth, 0}));
    // RFC 2195's example exchange.
    EXPECT_EQ(server.transcript().value(2), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    // The answer line is masked whole, because it holds the user name next to the digest.
    EXPECT_EQ(c.commands.mid(1), (QStringList{"AUTH CRAM-MD5", "****"}));
    EXPECT_TRUE(c.display.contains("> ****"));
}

TEST(SmtpAuthScriptedTest, RefusedLoginCompletesWithTheServersCode) {
    S server({{{}, kBanner},
              {"EHLO", kEhloOk},
              {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
              {B64("alice"), "535 5.7.8 Authentication credentials invalid\r\n"}});
    RecordingClient c(server.port());
    c.SetUsername("alice");
    c.SetPassword("wrong");
    c.SetAuthType(smtpAuthLogin);
    Connect(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    // The refusal comes after the user name, yet it completes the one Auth request with the
    // server's own code.
    EXPECT_EQ(c.Last(), (Done{smtpAuth, 535}));
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(server.transcript().size(), 3); // the password is never sent
    // Connect, Ehlo and Auth give one completion each, so a refusal reported twice would make
    // four.
    EXPECT_EQ(c.done.size(), 3);
}

TEST(SmtpAuthScriptedTest, OpenSessionFallsBackToHeloWhenEhloIsRefused) {
    S server({{{}, kBanner}, {"EHLO", "500 unknown command\r\n"}, {"HELO", "250 hi\r\n"}});
    RecordingClient c(server.port());
    c.SetAuthType(smtpAuthLogin);
    c.SetUsername("alice");
    c.SetPassword("s3cret");
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    WaitUntil([] { return false; }, 150);
    // The refused EHLO and the HELO after it are steps of one request, so only OpenSession is
    // reported, and as a success. The two transcript lines show that no AUTH follows HELO,
    // although a type was set.
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 0}}));
    ASSERT_EQ(server.transcript().size(), 2);
    EXPECT_TRUE(server.transcript().at(0).startsWith("EHLO "));
    EXPECT_TRUE(server.transcript().at(1).startsWith("HELO "));
    EXPECT_FALSE(c.doneInsideCall);
}

TEST(SmtpAuthScriptedTest, OpenSessionAuthenticates) {
    S server({{{}, kBanner}, {"EHLO", kEhloOk}, {"AUTH PLAIN", "235 ok\r\n"}});
    RecordingClient c(server.port());
    c.SetAuthType(smtpAuthPlain);
    c.SetUsername("alice");
    c.SetPassword("s3cret");
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    // The chain has already reported by now; the extra time would let a second completion show up.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 0}}));
    EXPECT_EQ(c.State(), smtpReady);
    // Calling in the wrong state raises at once and starts nothing, unlike a failure on the
    // network, which arrives as a completion.
    EXPECT_THROW(c.OpenSession(), SmtpException); // already connected
}

TEST(SmtpAuthScriptedTest, OpenSessionToAClosedPortReports500Once) {
    quint16 port = 0;
    {
        // The probe holds the port only inside this block, so the number is valid but nobody
        // listens when the client connects.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    RecordingClient c(port);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    WaitUntil([] { return false; }, 100);
    // The connect step failed, but the result bears the name of the request the caller made,
    // OpenSession, and comes once.
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 500}}));
    EXPECT_TRUE(c.ErrorMessage().contains("10061")) << c.ErrorMessage().toStdString();
}

TEST(SmtpAuthScriptedTest, DeliverMailStopsAtARefusedSender) {
    // No login type is set, so OpenSession greets with HELO here and not with EHLO.
    S server({{{}, kBanner}, {"HELO", "250 hi\r\n"}, {"MAIL FROM", "550 not you\r\n"}});
    RecordingClient c(server.port());
    c.SetRcptName({"a@example.net"});
    c.SetMailMessage({"hello"});
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::DeliverMail));
    WaitUntil([] { return false; }, 150);
    // The sender's refusal ends the delivery at once, and its code 550 becomes the result of
    // DeliverMail.
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 0}, {smtpDeliverMail, 550}}));
    EXPECT_EQ(server.transcript().size(), 2); // HELO, MAIL FROM: no RCPT, no DATA
    EXPECT_EQ(c.ErrorMessage(), "550 not you");
}

TEST(SmtpAuthScriptedTest, DeliverMailSendsTheMessage) {
    // There is one RCPT TO step for each recipient. The second is answered with 251, which must
    // count as accepted just like 250.
    S server({{{}, kBanner},
              {"HELO", "250 hi\r\n"},
              {"MAIL FROM", "250 ok\r\n"},
              {"RCPT TO", "250 ok\r\n"},
              {"RCPT TO", "251 forwarded\r\n"},
              {"DATA", "354 go\r\n"},
              {".", "250 queued\r\n"}});
    RecordingClient c(server.port());
    c.SetRcptName({"a@example.net", "b@example.net"});
    c.SetMailMessage({"hello"});
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::DeliverMail));
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 0}, {smtpDeliverMail, 0}}));
    EXPECT_TRUE(server.transcript().contains("hello"));
    // The lone dot that ends the data is the last line sent: DeliverMail leaves the session open,
    // and quitting is up to the caller.
    EXPECT_EQ(server.transcript().last(), ".");
}

TEST(SmtpAuthScriptedTest, AbortInAChainReports426) {
    // The server greets and then says nothing to EHLO.
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    c.SetAuthType(smtpAuthPlain);
    // Called directly and not through Run, which would wait for a completion that the silent
    // server never triggers.
    c.OpenSession();
    // Once the server has the EHLO line, the chain is known to be waiting in the middle when Abort
    // is called.
    ASSERT_TRUE(WaitUntil([&] { return server.transcript().size() == 1; }));
    c.Abort();
    ASSERT_TRUE(WaitUntil([&] { return !c.done.isEmpty(); }));
    WaitUntil([] { return false; }, 100);
    // The abort is reported once, under the chain's name and not as a failed EHLO.
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 426}}));
    EXPECT_EQ(c.ErrorMessage(), "426 Operation aborted.");
    EXPECT_EQ(c.State(), smtpReady);
    EXPECT_FALSE(c.Connected());
    // The client is usable again.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit));
    EXPECT_EQ(c.Last(), (Done{smtpQuit, 0}));
}

TEST(SmtpAuthScriptedTest, ChainStepRefusedByTheClientEndsTheChainOnce) {
    // An empty recipient list is found only after MAIL FROM was accepted.
    S server({{{}, kBanner},
              {"HELO", "250 hi\r\n"},
              {"MAIL FROM", "250 ok\r\n"},
              {"QUIT", "221 bye\r\n", S::Close}});
    RecordingClient c(server.port());
    ASSERT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::DeliverMail));
    WaitUntil([] { return false; }, 100);
    // The server accepted all it was sent; the 500 is made by the client when it reaches the
    // recipient step. It must end the chain like a server's refusal, or the client would stay
    // busy.
    EXPECT_EQ(c.done, (QList<Done>{{smtpOpenSession, 0}, {smtpDeliverMail, 500}}));
    EXPECT_EQ(c.LastResponse(), "500 RcptName list is empty");
    EXPECT_EQ(c.State(), smtpReady);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit)); // not "not ready"
}

TEST(SmtpAuthScriptedTest, ChainRefusedAtItsFirstStepRaisesAndLeavesNoChainBehind) {
    RecordingClient c;
    EXPECT_THROW(c.DeliverMail(), SmtpException); // not connected
    // If DeliverMail had left its chain behind when it raised, this completion would be reported
    // under that name. It also shows that Quit without a connection succeeds.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit));
    EXPECT_EQ(c.Last(), (Done{smtpQuit, 0})); // reported as Quit, not as a chain
}

} // namespace

namespace {
// A subclass that traces through the virtual operations rather than the events.
class OverridingClient : public RecordingClient {
public:
    using RecordingClient::RecordingClient;
    QStringList overridden;

protected:
    // The text is noted as it arrives and then passed on, so the base class still fills its own
    // records.
    void NotifyCommand(const QString& Msg) override {
        overridden.append(Msg);
        RecordingClient::NotifyCommand(Msg);
    }
    void NotifyDisplay(const QString& Msg) override {
        overridden.append(Msg);
        RecordingClient::NotifyDisplay(Msg);
    }
};
} // namespace

TEST(SmtpAuthScriptedTest, OverriddenTraceOperationsSeeTheMaskToo) {
    S server({{{}, kBanner}, {"EHLO", kEhloOk}, {"AUTH PLAIN", "235 ok\r\n"}});
    OverridingClient c(server.port());
    c.SetUsername("alice");
    c.SetPassword("s3cret");
    c.SetAuthType(smtpAuthPlain);
    Connect(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Auth));
    // The same command passes through both operations, bare in one and with "> " in the other. The
    // mask must be in place before either is called, or an override would see the secret.
    EXPECT_TRUE(c.overridden.contains("AUTH PLAIN ****"));
    EXPECT_TRUE(c.overridden.contains("> AUTH PLAIN ****"));
    const QString secret = QString::fromLatin1(B64(QByteArray("alice\0alice\0s3cret", 18)));
    for (const auto& line : c.overridden)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
