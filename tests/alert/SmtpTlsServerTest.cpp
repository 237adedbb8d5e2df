// Alerts over STARTTLS and TLS on connect with a login, against aiosmtpd holding certificates
// of a test authority made for the test: what reaches the server, what never does, and the
// reasons named in the result line.
#include "BuildConfig.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/TestCertificates.h"
#include "smtp/SmtpClient.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kNumber = "359881111111";
const QString kUser = "alerts@example.net";
const QString kPassword = "pa55 w0rd";

// Recipient and result line are both built from this form, so a test number becomes 359881111111@
// followed by the gateway domain.
QString At(const QString& number) {
    return number + "@" + BuildConfig::kSmsGatewayDomain;
}

class Host : public SmsAlertHost {
public:
    // Send() fills this in once the server has started; SmtpPort() reads it when asked, so it must
    // be set before the alert starts.
    quint16 Port = 0;
    // The name the certificate is held against: the Good certificate passes under it, the
    // WrongHost one does not.
    QString Server = "localhost";
    // Results keeps the lines meant for the user, Outcomes the verdict for each number; a failure
    // has to give its reason in both.
    QStringList Results, Outcomes;
    QStringList CheckedNumbers() const override { return {kNumber}; }
    QString SenderTag() const override { return "Office"; }
    QString AlertText() const override { return "Link down"; }
    QString SmtpHost() const override { return Server; }
    QString SmtpPort() const override { return QString::number(Port); }
    void ReportSmsResult(const QString& text) override { Results << text; }
    void SmsMessageResult(const QString& n, bool sent, const QString& reason,
                          const QString&) override {
        // Flattened to one string for easy comparison: "359881111111:sent", or
        // "359881111111:failed:" followed by the reason.
        Outcomes << (sent ? n + ":sent" : n + ":failed:" + reason);
    }
    void Beep() override {}
};

// Holds copies of what one run left behind, because the host, the server and the transcript file
// are gone once Send() returns.
struct Outcome {
    QStringList results;
    QStringList outcomes;
    QList<AiosmtpdServer::Message> messages;
    QByteArray transcript; // every byte the server read, decrypted
};

class SmtpTls : public ::testing::Test {
protected:
    // The certificates are made once and shared by the whole suite through the static pointer;
    // tests only read from them.
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        ASSERT_TRUE(certs->make()) << certs->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }

    // The defaults are the ones that should succeed: the test authority is trusted and the login
    // is right. Each test then spoils or swaps the one setting it is about.
    AlertSettings Settings(SmtpSecurity security, bool login = true) const {
        AlertSettings s;
        s.security = security;
        if (login) {
            s.user = kUser;
            s.password = kPassword;
        }
        s.caFile = certs->caFile();
        // Well under the 60 seconds Send() waits, so a request that times out can still be
        // reported as a result.
        s.timeoutSeconds = 20;
        return s;
    }

    // One alert to one number through a server started with `serverArgs`.
    Outcome Send(const QStringList& serverArgs, const AlertSettings& settings) {
        QTemporaryDir dir;
        const QString transcript = dir.filePath("transcript");
        // The server always knows the right user and password; serverArgs only adds the TLS mode,
        // the certificate or the mechanisms on offer.
        AiosmtpdServer server(QStringList{"--auth-user", kUser, "--auth-password", kPassword,
                                          "--transcript", transcript} +
                              serverArgs);
        EXPECT_TRUE(server.start()) << server.error().toStdString();
        // Locals die in reverse order, so the alert goes before the host and the mailer it was
        // built on, and the mailer before its client.
        Host host;
        host.Port = server.port();
        TSmtpClient client;
        SmtpClientMailer mailer(client);
        SmsAlert alert(host, mailer);
        alert.SetSettings(settings);
        // Finished requests are passed back to the alert through this handler, so it has to be in
        // place before StartSmsAlert().
        client.OnRequestDone = [&](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            alert.SmtpClientRequestDone(rq, code);
        };
        alert.StartSmsAlert();
        // One number gives one result line, so the first line marks the end of the run, sent or
        // not.
        EXPECT_TRUE(testfs::waitFor([&] { return !host.Results.isEmpty(); }, 60000));
        // The transcript is read here because QTemporaryDir deletes its files when dir goes out of
        // scope.
        return {host.Results, host.Outcomes, server.messages(), testfs::read(transcript)};
    }

    static void ExpectSent(const Outcome& o, const QString& mechanism) {
        EXPECT_EQ(o.results, QStringList{"SMS send to " + At(kNumber) + " !"});
        // ASSERT leaves only this helper, not the calling test, but it does keep at(0) below from
        // reading an empty list.
        ASSERT_EQ(o.messages.size(), 1);
        EXPECT_EQ(o.messages.at(0).authLogin, kUser);
        EXPECT_EQ(o.messages.at(0).rcptTos, QStringList{At(kNumber)});
        EXPECT_TRUE(o.messages.at(0).content.contains("OT: Office  Link down"));
        EXPECT_TRUE(o.transcript.contains("AUTH " + mechanism.toLatin1())) << o.transcript.data();
        // Holds even for the decrypted bytes: PLAIN and LOGIN carry the password in base64 and
        // CRAM-MD5 sends a keyed digest, so the raw characters never appear.
        EXPECT_FALSE(o.transcript.contains(kPassword.toLatin1()));
    }

    // With STARTTLS the client has already said EHLO and STARTTLS when it sees the certificate, so
    // what must be missing is the login and the envelope, not all traffic.
    static void ExpectRefusedBeforeAnything(const Outcome& o, const QString& reason) {
        ASSERT_EQ(o.results.size(), 1);
        EXPECT_TRUE(o.results.at(0).startsWith("Error! SMS to " + At(kNumber) + " not send !"))
            << o.results.at(0).toStdString();
        EXPECT_TRUE(o.results.at(0).contains(reason)) << o.results.at(0).toStdString();
        ASSERT_EQ(o.outcomes.size(), 1);
        EXPECT_TRUE(o.outcomes.at(0).contains(reason)) << o.outcomes.at(0).toStdString();
        EXPECT_TRUE(o.messages.isEmpty());
        // The transcript holds what the server read, so its own offer of AUTH cannot trip this
        // check.
        EXPECT_FALSE(o.transcript.contains("AUTH")) << o.transcript.data();
        EXPECT_FALSE(o.transcript.contains("MAIL")) << o.transcript.data();
    }

    static TestCertificates* certs;
};

TestCertificates* SmtpTls::certs = nullptr;

// The server offers a single mechanism per round, which forces the client to use that one.
TEST_F(SmtpTls, StartTlsWithEachLoginMechanism) {
    for (const QString mech : {"PLAIN", "LOGIN", "CRAM-MD5"}) {
        SCOPED_TRACE(mech.toStdString());
        const Outcome o = Send(certs->serverArgs(TestCertificates::Good) +
                                   QStringList{"--starttls", "--auth-mechs", mech},
                               Settings(SmtpSecurity::StartTls));
        ExpectSent(o, mech);
        // EHLO, STARTTLS, and EHLO again under TLS before the login.
        EXPECT_TRUE(o.transcript.startsWith("EHLO ")) << o.transcript.data();
        EXPECT_EQ(o.transcript.count("EHLO "), 2);
        EXPECT_LT(o.transcript.indexOf("STARTTLS"), o.transcript.indexOf("AUTH"));
    }
}

TEST_F(SmtpTls, TlsOnConnect) {
    const Outcome o = Send(certs->serverArgs(TestCertificates::Good) + QStringList{"--tls-wrap"},
                           Settings(SmtpSecurity::Tls));
    // No --auth-mechs is given here, and with the choice left to the client the login goes by
    // CRAM-MD5.
    ExpectSent(o, "CRAM-MD5");
    // TLS is up before the first SMTP command, so there is nothing left to upgrade.
    EXPECT_FALSE(o.transcript.contains("STARTTLS"));
}

TEST_F(SmtpTls, WrongPasswordIsRefusedWith535) {
    AlertSettings s = Settings(SmtpSecurity::StartTls);
    s.password = "wrong";
    const Outcome o =
        Send(certs->serverArgs(TestCertificates::Good) + QStringList{"--starttls"}, s);
    ASSERT_EQ(o.results.size(), 1);
    // Only the start is compared, up to the reply code 535 for failed authentication; the wording
    // after it belongs to the server.
    EXPECT_TRUE(o.results.at(0).startsWith("Error! SMS to " + At(kNumber) +
                                           " not send ! (the server refused the login: 535"))
        << o.results.at(0).toStdString();
    ASSERT_EQ(o.outcomes.size(), 1);
    EXPECT_TRUE(o.outcomes.at(0).startsWith(kNumber + ":failed:the server refused the login: 535"));
    EXPECT_TRUE(o.messages.isEmpty());
    EXPECT_FALSE(o.transcript.contains("MAIL"));
}

// Four certificate faults, each tried in both TLS modes, make eight runs; the reason has to name
// the actual fault.
TEST_F(SmtpTls, CertificateChecksRefuseBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        TestCertificates::Kind cert;
        bool withCaFile;
        const char* reason;
    };
    // The first case uses the Good certificate but drops the CA file, so the missing trust is its
    // only fault. The other three keep the CA file and fail on the certificate itself.
    const Case cases[] = {
        {"unknown authority", TestCertificates::Good, false, "unknown authority"},
        {"wrong host name", TestCertificates::WrongHost, true, "host name mismatch"},
        {"expired", TestCertificates::Expired, true, "certificate has expired"},
        {"self-signed, not pinned", TestCertificates::SelfSigned, true, "self-signed"},
    };
    for (const auto& c : cases) {
        for (const SmtpSecurity security : {SmtpSecurity::StartTls, SmtpSecurity::Tls}) {
            SCOPED_TRACE(std::string(c.name) +
                         (security == SmtpSecurity::Tls ? " (tls)" : " (starttls)"));
            AlertSettings s = Settings(security);
            if (!c.withCaFile)
                s.caFile.clear();
            const QStringList mode{security == SmtpSecurity::Tls ? "--tls-wrap" : "--starttls"};
            ExpectRefusedBeforeAnything(Send(certs->serverArgs(c.cert) + mode, s), c.reason);
        }
    }
}

TEST_F(SmtpTls, SelfSignedCertificateAcceptedThroughItsPin) {
    AlertSettings s = Settings(SmtpSecurity::StartTls);
    // Without the CA file the pin is the only ground left for accepting the certificate.
    s.caFile.clear();
    s.pinSha256 = certs->sha256(TestCertificates::SelfSigned);
    // A SHA-256 digest is 32 bytes, 64 characters in hex; this stops the test early if no pin was
    // made.
    ASSERT_EQ(s.pinSha256.size(), 64);
    const Outcome o =
        Send(certs->serverArgs(TestCertificates::SelfSigned) + QStringList{"--starttls"}, s);
    ExpectSent(o, "CRAM-MD5");
}

TEST_F(SmtpTls, StartTlsSetButNotOfferedSendsNoPassword) {
    // No TLS arguments, so the server cannot upgrade the line. The client must give up rather than
    // carry on in the clear.
    const Outcome o = Send({}, Settings(SmtpSecurity::StartTls));
    ASSERT_EQ(o.results.size(), 1);
    EXPECT_TRUE(o.results.at(0).contains("does not offer STARTTLS"))
        << o.results.at(0).toStdString();
    EXPECT_TRUE(o.messages.isEmpty());
    EXPECT_FALSE(o.transcript.contains("AUTH")) << o.transcript.data();
    EXPECT_FALSE(o.transcript.contains("MAIL"));
}

TEST_F(SmtpTls, PlainLineLogsInOnlyWithoutRevealingThePassword) {
    // Only CRAM-MD5 keeps the password off a plain line.
    const Outcome cram =
        Send({"--auth-mechs", "CRAM-MD5,PLAIN,LOGIN"}, Settings(SmtpSecurity::None));
    ExpectSent(cram, "CRAM-MD5");
    // PLAIN and LOGIN are merely base64, readable by anyone on the line, so with only these on
    // offer the client stops before AUTH.
    const Outcome refused = Send({"--auth-mechs", "PLAIN,LOGIN"}, Settings(SmtpSecurity::None));
    ASSERT_EQ(refused.results.size(), 1);
    EXPECT_TRUE(refused.results.at(0).contains("keeps the password secret"))
        << refused.results.at(0).toStdString();
    EXPECT_TRUE(refused.messages.isEmpty());
    EXPECT_FALSE(refused.transcript.contains("AUTH"));
}

TEST_F(SmtpTls, ExtendedGreetingNamesTheHostFully) {
    // The login is switched off, so the message arrives with an empty authLogin and the greeting
    // name can be checked alone.
    const Outcome o = Send(certs->serverArgs(TestCertificates::Good) + QStringList{"--starttls"},
                           Settings(SmtpSecurity::StartTls, false));
    ASSERT_EQ(o.messages.size(), 1);
    EXPECT_EQ(o.messages.at(0).helo, SmtpClientMailer::FullHostName());
    EXPECT_TRUE(o.messages.at(0).authLogin.isEmpty());
}

} // namespace
