// netvigild --test-alert as a real process against loopback push services and a real SMTP
// server (aiosmtpd) for the SMS by mail.
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <utility>

#include <gtest/gtest.h>

namespace {

// NV_BINARY_DIR is a string literal set at compile time and joined to the path here, so the daemon
// must already be built in that tree when these tests run.
const QString kDaemon = QStringLiteral(NV_BINARY_DIR "/src/daemon/netvigild");

// Output is kept as lines, since the tests compare whole result lines; the error text stays in one
// piece to be searched or split by the test that needs it.
struct CommandRun {
    int code = -1;
    QStringList out;
    QString err;
};

// Runs the daemon to its end, waiting up to 60 s, and only then reads both streams. The wait is an
// EXPECT because ASSERT cannot be used in a function that returns a value. Empty parts are
// skipped, so the newline after the last line adds no entry to out.
CommandRun testAlert(const QString& dir) {
    QProcess p;
    p.start(kDaemon, {"--test-alert", "--dir", dir});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(),
            QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Opening with WriteOnly empties an existing file, so a second call replaces the settings of the
// run before. The file is closed when f goes out of scope, so the text is written out before the
// daemon starts. A failed ASSERT leaves only this helper, not the calling test.
void writeFile(const QString& dir, const char* name, const QByteArray& text) {
    QFile f(QDir(dir).filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void writeConf(const QString& dir, const QByteArray& text) {
    writeFile(dir, "Netvigil.conf", text);
}

// The five-line Netvigil.ini: SMTP server 127.0.0.1:port, sender tag "site-1", and the numbers
// of the list with their check marks.
QByteArray settingsWith(quint16 port, const QList<std::pair<const char*, bool>>& numbers) {
    // The count comes first, then a number and its mark for each entry: one checked and one
    // unchecked number give "2^359881234567^1^359887654321^0^".
    QByteArray list = QByteArray::number(numbers.size()) + '^';
    for (const auto& [number, checked] : numbers)
        list += QByteArray(number) + '^' + (checked ? "1" : "0") + '^';
    return "127.0.0.1^2^1^64^64^\r\n127.0.0.1^" + QByteArray::number(port) +
           "^site-1^down^10^\r\n" + list + "\r\n0^0^0^0^\r\n\r\n";
}

// Three runs share one directory, each with Netvigil.conf replaced: one channel that works, one
// that works beside one that fails, and none.
TEST(TestAlertProcess, EveryChannelGetsATestAndEachResultIsPrinted) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    HttpRecorder ntfy(certs.serverArgs(TestCertificates::Good));
    // This recorder answers with status 500, so the request does arrive and the failure comes from
    // the HTTP answer, not from the connection or the certificate.
    HttpRecorder hook(certs.serverArgs(TestCertificates::Good) + QStringList{"--status", "500"});
    ASSERT_TRUE(ntfy.start()) << ntfy.error().toStdString();
    ASSERT_TRUE(hook.start()) << hook.error().toStdString();
    QTemporaryDir dir;
    const QString ntfyUrl = QStringLiteral("https://127.0.0.1:%1/alerts").arg(ntfy.port());
    const QString hookOrigin = QStringLiteral("https://127.0.0.1:%1").arg(hook.port());

    // The recorder's certificate comes from the test's own authority, which the system does not
    // know, so ca_file is needed for the https connection to be accepted.
    writeConf(dir.path(),
              QStringLiteral("[ntfy]\nurl=%1\nca_file=%2\n").arg(ntfyUrl, certs.caFile()).toUtf8());
    CommandRun ok = testAlert(dir.path());
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QStringList{"ntfy test to " + ntfyUrl + ": sent"});
    // The daemon has already exited, but the recorder is a separate peer whose report of the
    // request may still be on its way.
    ASSERT_TRUE(ntfy.waitForRequests(1));
    EXPECT_EQ(ntfy.requests().at(0).header("Title"), "Netvigil test alert");

    writeConf(dir.path(),
              QStringLiteral("[ntfy]\nurl=%1\nca_file=%2\n[webhook]\nurl=%3/hook\nca_file=%2\n")
                  .arg(ntfyUrl, certs.caFile(), hookOrigin)
                  .toUtf8());
    // One failed channel is enough for exit code 1, though the other was sent.
    CommandRun mixed = testAlert(dir.path());
    EXPECT_EQ(mixed.code, 1);
    mixed.out.sort(); // in the order the answers came
    // Sorting puts "ntfy" before "webhook". The webhook is named by its origin alone: the /hook
    // path of its url must not appear in the line.
    EXPECT_EQ(mixed.out, QStringList({"ntfy test to " + ntfyUrl + ": sent",
                                      "webhook test to " + hookOrigin +
                                          ": not sent (HTTP 500 Internal Server Error)"}));

    // No Netvigil.ini was written in this directory either, so SMS by mail has no number to go to
    // and no channel is left.
    writeConf(dir.path(), "");
    CommandRun none = testAlert(dir.path());
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("No alert channel is configured")) << none.err.toStdString();
}

// The SMS by mail is a channel of the test too: each checked number gets the test through the
// SMTP server and gateway, its result printed as the others' are.
TEST(TestAlertProcess, SmsByMailGoesToEachCheckedNumberThroughTheGateway) {
    // The refused recipient is written as number@gateway_domain, so it has to match the domain set
    // in Netvigil.conf below.
    AiosmtpdServer smtp({"--reject-rcpt", "359887654321@sms.test.example"});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    QTemporaryDir dir;
    // One number is accepted, one refused and one unchecked, so two result lines are expected: the
    // unchecked number gets neither a mail nor a line.
    writeFile(
        dir.path(), "Netvigil.ini",
        settingsWith(smtp.port(),
                     {{"359881234567", true}, {"359887654321", true}, {"359880000000", false}}));
    writeConf(dir.path(), "[sms]\ngateway_domain=sms.test.example\n");
    CommandRun run = testAlert(dir.path());
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    // This must be an ASSERT, since out[0] and out[1] are read next.
    ASSERT_EQ(run.out.size(), 2) << run.out.join('\n').toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out[0], "SMS by mail test to 359881234567: sent"); // one after the other
    EXPECT_TRUE(run.out[1].startsWith("SMS by mail test to 359887654321: not sent ("))
        << run.out[1].toStdString();
    EXPECT_TRUE(run.out[1].contains("550 5.1.1 Recipient refused by the test server"))
        << run.out[1].toStdString();

    ASSERT_TRUE(smtp.waitForMessages(1));
    const QList<AiosmtpdServer::Message> mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1);
    // Each number has a mail of its own, so the refusal of the second leaves the first one's mail
    // with a single recipient.
    EXPECT_EQ(mails[0].rcptTos, QStringList{"359881234567@sms.test.example"});
    EXPECT_TRUE(
        mails[0].content.contains("OT: site-1  Netvigil test alert: this channel reaches you"))
        << mails[0].content.toStdString();

    // No server there: each number says why, and the exit code says not all went.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. It is read before close(), after which the server
    // no longer reports it, and then nobody listens there.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 nobody = closed.serverPort();
    closed.close();
    // Only Netvigil.ini is replaced; the gateway domain in Netvigil.conf still applies.
    writeFile(dir.path(), "Netvigil.ini", settingsWith(nobody, {{"359881234567", true}}));
    run = testAlert(dir.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QStringList{QStringLiteral("SMS by mail test to 359881234567: not sent "
                                                  "(connection refused by 127.0.0.1:%1)")
                                       .arg(nobody)})
        << run.err.toStdString();
}

// A damaged Netvigil.ini is said in its one line, and the test goes on with the defaults.
TEST(TestAlertProcess, ADamagedSettingsFileIsSaidAndTheTestGoesOn) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    HttpRecorder ntfy(certs.serverArgs(TestCertificates::Good));
    ASSERT_TRUE(ntfy.start()) << ntfy.error().toStdString();
    QTemporaryDir dir;
    // The third line should begin with the count of numbers; "x" there is what makes the file
    // damaged.
    const QByteArray damaged = "127.0.0.1^2^1^64^64^\r\nh^p^f^t^10^\r\nx^\r\n0^0^0^0^\r\n\r\n";
    writeFile(dir.path(), "Netvigil.ini", damaged);
    const QString ntfyUrl = QStringLiteral("https://127.0.0.1:%1/alerts").arg(ntfy.port());
    writeConf(dir.path(),
              QStringLiteral("[ntfy]\nurl=%1\nca_file=%2\n").arg(ntfyUrl, certs.caFile()).toUtf8());
    const CommandRun run = testAlert(dir.path());
    // The damaged file does not count as a failed channel: the exit code follows the ntfy result
    // alone.
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // Filtering by the file name ignores other error lines, while comparing the whole list proves
    // that the damage is reported exactly once.
    EXPECT_EQ(run.err.split('\n').filter("Netvigil.ini"),
              QStringList{"netvigild: Netvigil.ini: line 3 is not a number; kept as "
                          "Netvigil.ini.bad, defaults used"})
        << run.err.toStdString();
    // The defaults hold no number to send to, so no SMS line appears beside the ntfy one.
    EXPECT_EQ(run.out, QStringList{"ntfy test to " + ntfyUrl + ": sent"});
    QFile kept(QDir(dir.path()).filePath("Netvigil.ini.bad"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, so that nothing the user had in the settings is lost.
    EXPECT_EQ(kept.readAll(), damaged);
}

// --help names every channel and where its settings go.
TEST(TestAlertProcess, HelpNamesEveryChannelAndItsSettings) {
    QProcess p;
    p.start(kDaemon, {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    // EXPECT lets the loop go on, so one run names every missing part.
    for (const char* part : {"SMS by mail", "Netvigil.ini", "[smtp]", "[sms]", "GSM modem",
                             "[modem] device=", "ntfy", "[ntfy] url=", "[webhook] url=",
                             "format=slack", "Telegram", "[telegram] token=, chat_id="})
        EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
}

} // namespace
