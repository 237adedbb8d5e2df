// Peers that repeat the request in their refusal (a proxy, a WAF, a debugging relay): an SMTP
// relay repeating the login, HTTPS services repeating the request line and headers, a modem
// repeating its PIN command. No configured secret, raw or base64, reaches a reason or a line.
#include "SmsFakes.h"

#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/ModemChannels.h"
#include "alert/PushChannels.h"
#include "alert/PushSettings.h"
#include "alert/SmtpClientMailer.h"
#include "fixtures/FakeModem.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/ScriptedSmtpServer.h"
#include "fixtures/TestCertificates.h"
#include "platform/Clock.h"
#include "settings/ConfFile.h"
#include "smtp/SmtpClient.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs one failing alert for each kind of channel against a peer that repeats the request in its
// refusal, and searches what the user would see for the configured secrets. Mail() plays a
// scripted SMTP dialogue, while Policy() sets up a push or modem channel from a ConfFile and sends
// through AlertPolicy. Both return their collected reasons and lines as Texts, and one loop at the
// end checks them all. These constants are both the configured values and the strings searched
// for.
const QString kUser = QStringLiteral("alerts@example.net");
// The ö is one octet in Latin-1 (F6) and two in UTF-8 (C3 B6), so the same password has two base64
// forms and a filter that knows just one would miss the other.
const QString kPassword = QStringLiteral("Pa55-wörd");
const QString kNtfyToken = QStringLiteral("tk_AbCdEf0123456789");
const QString kBotToken = QStringLiteral("123456:AAbbCCddEEff");
// Path and query are separate constants because each is replaced on its own, with the question
// mark left between them.
const QString kHookPath = QStringLiteral("/services/T0/B0/hookSecret");
const QString kHookQuery = QStringLiteral("sig=querySecret");
const QString kPin = QStringLiteral("2468");

QString B64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// The layout of AUTH PLAIN: identity, user and password with a NUL between them. The NUL is added
// as a char; the string literal "\0" would add nothing.
QByteArray Joined(const QString& a, const QString& b, const QString& c) {
    return a.toUtf8() + '\0' + b.toUtf8() + '\0' + c.toUtf8();
}

// Every text a failed message became: its reasons and its lines.
struct Texts {
    QStringList all;
    // Set only by a failure. A message that went through would hold no secrets either and prove
    // nothing.
    bool failed = false;
};

// The members are public because the table's lambdas reach them through a ReflectedSecretsTest
// reference. TEST_F makes a derived class, and C++ does not let that use protected members through
// a reference to the base.
class ReflectedSecretsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        Certs = new TestCertificates;
        ASSERT_TRUE(Certs->make()) << Certs->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete Certs;
        Certs = nullptr;
    }
    void SetUp() override { Clock::setCurrent(&Time); }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // The SMS by mail over STARTTLS, its login answered by a 535 that repeats it.
    static Texts Mail(const ScriptedSmtpServer::Dialogue& auth) {
        ScriptedSmtpServer::Dialogue dialogue = {
            {{}, "220 relay ESMTP\r\n"},
            {"EHLO", "250-relay\r\n250 STARTTLS\r\n"},
            {"STARTTLS", "220 go ahead\r\n", ScriptedSmtpServer::StartTls},
        };
        dialogue += auth;
        dialogue.append({"QUIT", "221 bye\r\n", ScriptedSmtpServer::Close});
        ScriptedSmtpServer server(dialogue);
        server.setTls(Certs->certFile(TestCertificates::Good),
                      Certs->keyFile(TestCertificates::Good));
        RecordingSmsHost host;
        host.Items = {QStringLiteral("359881111111")};
        host.Port = server.portText();
        TSmtpClient client;
        SmtpClientMailer mailer(client);
        SmsAlert alert(host, mailer);
        // Hands each finished request on to the alert, which learns of the refused login this way.
        client.OnRequestDone = [&alert](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            alert.SmtpClientRequestDone(rq, code);
        };
        AlertSettings s;
        s.security = SmtpSecurity::StartTls;
        s.user = kUser;
        s.password = kPassword;
        s.caFile = Certs->caFile();
        // Shorter than the 30 s wait below, so a stuck dialogue ends as a reported failure first.
        s.timeoutSeconds = 5;
        alert.SetSettings(s);
        alert.StartSmsAlert();
        EXPECT_TRUE(testfs::waitFor([&] { return !host.Results.isEmpty(); }, 30000));
        // Results and outcomes are searched together. Failure is read from the word "failed" in
        // the outcomes.
        return {host.Results + host.Outcomes, host.Outcomes.join(QString()).contains("failed")};
    }

    // An alert through the policy and the channels the file sets, each refused by its peer.
    Texts Policy(const ConfFile& conf) {
        AlertPolicy policy;
        // No retries: the first refusal is final and produces the outcome at once.
        policy.setRetryDelaysMs({});
        Texts texts;
        QObject::connect(&policy, &AlertPolicy::line, [&](const QString& l) { texts.all << l; });
        QObject::connect(&policy, &AlertPolicy::outcome, [&](const AlertOutcome& o) {
            texts.all << o.reason;
            texts.failed = !o.sent;
        });
        QStringList problems;
        // Both apply() calls read the same file, and each adds what its own keys turn on. A case
        // sets the keys of one channel, so exactly one must be there after both; more would mix
        // the texts of two peers.
        PushChannels::apply(policy, conf, &problems);
        ModemChannels::apply(
            policy, conf, [] { return QStringList{QStringLiteral("359881111111")}; }, &problems,
            Dir.path());
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        EXPECT_EQ(policy.channels().size(), 1);
        policy.linkWentDown(QStringLiteral("10.0.0.1"), Time.Now);
        policy.alertDue(QStringLiteral("router gone"));
        // Waiting for the policy to be idle as well lets the lines that follow the outcome be
        // collected too.
        EXPECT_TRUE(testfs::waitFor([&] { return texts.failed && !policy.busy(); }, 30000));
        return texts;
    }

    // Answers 403 and repeats the request line and headers, which is where the tokens and the
    // webhook's path travel.
    std::unique_ptr<HttpRecorder> Reflector() {
        auto s = std::make_unique<HttpRecorder>(Certs->serverArgs(TestCertificates::Good) +
                                                QStringList{"--status", "403", "--reflect"});
        EXPECT_TRUE(s->start()) << s->error().toStdString();
        return s;
    }
    QString Https(const HttpRecorder& s, const QString& rest) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(s.port()).arg(rest);
    }

    FixedClock Time;
    QTemporaryDir Dir; // the program's directory, where a refused PIN is kept
    static TestCertificates* Certs;
};
TestCertificates* ReflectedSecretsTest::Certs = nullptr;

TEST_F(ReflectedSecretsTest, NoSecretReachesAReasonOrALine) {
    const QByteArray plain = Joined(kUser, kUser, kPassword);
    const struct {
        const char* channel;
        // Takes the fixture as an argument so that the table can hold mail and policy cases alike;
        // the mail ones ignore it, as Mail() is static.
        std::function<Texts(ReflectedSecretsTest&)> run;
        QStringList secrets; // each also looked for in base64
        QString reflected;   // a part of the peer's words that must survive
    } cases[] = {
        {"mail, AUTH PLAIN",
         [&](ReflectedSecretsTest&) {
             // The refusal repeats the login both in base64 and as the bare password. The
             // 24-character prefix among the secrets encodes the first 18 octets, exactly the user
             // name, so a reply cut short after it must not show up either.
             return Mail({{"EHLO", "250-relay\r\n250 AUTH PLAIN\r\n"},
                          {"AUTH PLAIN", "535 5.7.8 refused: AUTH PLAIN " + plain.toBase64() +
                                             " (" + kPassword.toUtf8() + ")\r\n"}});
         },
         {kPassword, B64(plain), B64(plain).left(24)},
         "535 5.7.8 refused: AUTH PLAIN <secret>"},
        {"mail, AUTH LOGIN",
         [&](ReflectedSecretsTest&) {
             // In AUTH LOGIN the user name and the password are separate base64 lines, each the
             // expected input of its own step, so a wrongly encoded password would not match the
             // script.
             const QByteArray user = kUser.toUtf8().toBase64();
             // The message's charset is Latin-1 here: the login goes in it too.
             const QByteArray pass = kPassword.toLatin1().toBase64();
             return Mail({{"EHLO", "250-relay\r\n250 AUTH LOGIN\r\n"},
                          {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
                          {user, "334 UGFzc3dvcmQ6\r\n"},
                          {pass, "535 refused " + user + " " + pass + "\r\n"}});
         },
         {kPassword, B64(kPassword.toLatin1())},
         "535 refused"},
        {"ntfy",
         [](ReflectedSecretsTest& t) {
             // Held in this lambda so that the server is still running while Policy() waits for
             // its refusal.
             auto server = t.Reflector();
             ConfFile conf;
             conf.setValue("ntfy/url", t.Https(*server, "/alerts"));
             conf.setValue("ntfy/token", kNtfyToken);
             conf.setValue("ntfy/ca_file", Certs->caFile());
             return t.Policy(conf);
         },
         {kNtfyToken},
         "Authorization: Bearer <secret>"},
        {"webhook",
         [](ReflectedSecretsTest& t) {
             auto server = t.Reflector();
             ConfFile conf;
             // Besides the full path and query, the last path segment and the bare query value are
             // searched for, so a partial replacement fails as well.
             conf.setValue("webhook/url", t.Https(*server, kHookPath + "?" + kHookQuery));
             conf.setValue("webhook/ca_file", Certs->caFile());
             return t.Policy(conf);
         },
         {kHookPath, kHookQuery, QStringLiteral("hookSecret"), QStringLiteral("querySecret")},
         "HTTP 403 POST <secret>?<secret> HTTP/1.1"},
        {"telegram",
         [](ReflectedSecretsTest& t) {
             auto server = t.Reflector();
             ConfFile conf;
             // Searched for whole and by the part after the colon, which is the confidential half
             // of a bot token.
             conf.setValue("telegram/token", kBotToken);
             conf.setValue("telegram/chat_id", "-1001");
             conf.setValue("telegram/api", t.Https(*server, ""));
             conf.setValue("telegram/ca_file", Certs->caFile());
             return t.Policy(conf);
         },
         {kBotToken, QStringLiteral("AAbbCCddEEff")},
         "POST /bot<secret>/sendMessage"},
        {"modem",
         [](ReflectedSecretsTest& t) {
             // The fake modem expects another PIN than kPin, so it refuses the command and repeats
             // it. The refused PIN is recorded in the temporary directory passed to apply().
             FakeModem modem({"--pin", "1357", "--reflect"});
             EXPECT_TRUE(modem.start()) << modem.error().toStdString();
             ConfFile conf;
             conf.setValue("modem/device", modem.device());
             conf.setValue("modem/pin", kPin);
             return t.Policy(conf);
         },
         {kPin},
         "incorrect password AT+CPIN=\"<secret>\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const Texts texts = c.run(*this);
        EXPECT_TRUE(texts.failed);
        const QString joined = texts.all.join('\n');
        // Shows that the peer's words did arrive, with only the secret replaced. Without this,
        // dropping the whole answer would pass the checks below.
        EXPECT_TRUE(joined.contains(c.reflected)) << joined.toStdString();
        for (const QString& secret : c.secrets) {
            EXPECT_FALSE(joined.contains(secret)) << secret.toStdString();
            // The base64 form is made from UTF-8; where another encoding was sent, the case lists
            // that form itself.
            EXPECT_FALSE(joined.contains(B64(secret.toUtf8()))) << secret.toStdString();
        }
    }
}

} // namespace
