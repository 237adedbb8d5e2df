// AUTH and the chained requests against a real server (aiosmtpd with an authenticator), and
// attached files as the server side's email package decodes them.
#include "fixtures/AiosmtpdServer.h"
#include "smtp/Base64.h"
#include "smtp/SmtpTestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kUser = "alert";
// The password has a space and a letter that takes two bytes in UTF-8, so the login works only if
// client and server encode it alike.
const QString kPassword = QString::fromUtf8("pa55 w\xc3\xb6rd"); // sent as UTF-8

// The server is started anew for each test, so message counts begin at zero.
class SmtpAuthServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    // A client that logs in with `type` and `password`, through OpenSession.
    std::unique_ptr<RecordingClient> Open(TSmtpAuthType type, const QString& password) {
        auto c = std::make_unique<RecordingClient>(server.port());
        c->SetAuthType(type);
        c->SetUsername(kUser);
        c->SetPassword(password);
        // The charset is set before the session opens, because the password has to be encoded
        // during the login.
        c->SetCharSet("utf-8");
        // EXPECT is used because ASSERT needs a function that returns nothing. A failed login
        // still hands back the client, so callers look at the result code.
        EXPECT_TRUE(c->Run(&TSmtpClientBase::OpenSession));
        return c;
    }

    AiosmtpdServer server{{"--auth-user", kUser, "--auth-password", kPassword}};
};

TEST_F(SmtpAuthServerTest, LoginIsAcceptedWithTheRightPasswordOnly) {
    struct Case {
        TSmtpAuthType type;
        QString password;
        quint16 code;
    };
    const Case cases[] = {
        {smtpAuthPlain, kPassword, 0},
        {smtpAuthPlain, "wrong", 535},
        {smtpAuthLogin, kPassword, 0},
        {smtpAuthLogin, "wrong", 535},
    };
    // All four logins go to one server, whose messages add up: it must hold 1 after the PLAIN
    // login and 2 after LOGIN.
    int delivered = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(int(k.type)).arg(k.password).toStdString());
        auto c = Open(k.type, k.password);
        EXPECT_EQ(c->done, (QList<Done>{{smtpOpenSession, k.code}}))
            << c->ErrorMessage().toStdString();
        if (k.code != 0) {
            EXPECT_TRUE(c->ErrorMessage().startsWith("535")) << c->ErrorMessage().toStdString();
        }
        // Nothing the trace shows gives the secret away.
        const QByteArray secret = kPassword.toUtf8();
        for (const auto& line : c->display + c->commands) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(QByteArray(secret).toBase64())));
            EXPECT_FALSE(line.contains(kPassword));
        }
        if (k.code == 0) {
            c->SetRcptName({"to@example.net"});
            c->SetMailMessage({"after login"});
            ASSERT_TRUE(c->Run(&TSmtpClientBase::DeliverMail));
            EXPECT_EQ(c->Last(), (Done{smtpDeliverMail, 0}));
            ++delivered;
            ASSERT_TRUE(server.waitForMessages(delivered));
            // The server's own record of the user shows that the message came over the
            // authenticated session.
            EXPECT_EQ(server.messages().last().authLogin, kUser);
        }
        // A refused login leaves the client able to take requests, so Quit is run in the failing
        // cases too.
        ASSERT_TRUE(c->Run(&TSmtpClientBase::Quit));
    }
}

TEST_F(SmtpAuthServerTest, AttachedFilesArriveByteForByte) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray binary(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(2026);
    for (auto& b : binary)
        b = char(rng.bounded(256));
    // Five bytes are replaced by five, so the size stays at 1 MiB.
    binary.replace(0, 5, "\r\n.\r\n"); // a line end and a lone dot must survive as well
    // The sizes cover the edges of base64: nothing at all, 45 bytes that fill whole groups of
    // three and give 60 characters, and 46 bytes that leave one over and need padding.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty.txt", QByteArray()},
        {"exact45.bin", QByteArray(45, 'x')},
        {"over46.bin", QByteArray(46, '\xff')},
        {"random.bin", binary},
    };
    QStringList paths;
    for (const auto& f : files) {
        const QString path = dir.filePath(f.name);
        // The file object ends with each pass of the loop, which flushes and closes it before the
        // client reads the path.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        paths << path;
    }

    auto c = Open(smtpAuthLogin, kPassword);
    ASSERT_EQ(c->Last(), (Done{smtpOpenSession, 0}));
    c->SetFromName("alert@example.net");
    c->SetRcptName({"to@example.net"});
    c->SetHdrFrom("alert@example.net");
    c->SetHdrTo("to@example.net");
    c->SetHdrSubject("files");
    c->SetMailMessage({"Four files."});
    c->SetEmailFiles(paths);
    // In base64 the largest file grows to about 1.4 million characters, hence the longer limit of
    // 60 seconds.
    ASSERT_TRUE(c->Run(&TSmtpClientBase::DeliverMail, 60000));
    ASSERT_EQ(c->Last(), (Done{smtpDeliverMail, 0})) << c->ErrorMessage().toStdString();
    ASSERT_TRUE(c->Run(&TSmtpClientBase::Quit));

    ASSERT_TRUE(server.waitForMessages(1));
    const auto m = server.messages().last();
    EXPECT_EQ(m.mailFrom, "alert@example.net");
    // The empty file must arrive as a part as well, and the message text is not counted among the
    // parts.
    ASSERT_EQ(m.parts.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(m.parts[i].filename, files[i].name);
        EXPECT_EQ(m.parts[i].name, files[i].name);
        EXPECT_EQ(m.parts[i].payload, files[i].bytes);
    }
}

} // namespace
