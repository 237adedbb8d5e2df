// netvigild --test-alert as a real process against loopback push services.
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDaemon = QStringLiteral(NV_BINARY_DIR "/src/daemon/netvigild");

// What one run left behind; the code of -1 stands until a result is filled in.
struct CommandRun {
    int code = -1;
    QStringList out;
    QString err;
};

// Runs the daemon to its end and collects both streams. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value. Skipping empty parts keeps the final newline
// from adding an empty line to out.
CommandRun testAlert(const QString& dir) {
    QProcess p;
    p.start(kDaemon, {"--test-alert", "--dir", dir});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(),
            QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Opening with WriteOnly truncates, so each call replaces the earlier settings. The file is closed
// on return, before the daemon reads it. A failed ASSERT leaves only this helper, not the test.
void writeConf(const QString& dir, const QByteArray& text) {
    QFile f(QDir(dir).filePath("Netvigil.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(TestAlertProcess, EveryChannelGetsATestAndEachResultIsPrinted) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    HttpRecorder ntfy(certs.serverArgs(TestCertificates::Good));
    HttpRecorder hook(certs.serverArgs(TestCertificates::Good) + QStringList{"--status", "500"});
    // Both recorders must be running before their ports go into the URLs below.
    ASSERT_TRUE(ntfy.start()) << ntfy.error().toStdString();
    ASSERT_TRUE(hook.start()) << hook.error().toStdString();
    QTemporaryDir dir;
    const QString ntfyUrl = QStringLiteral("https://127.0.0.1:%1/alerts").arg(ntfy.port());
    // Kept without the path, because the webhook's result line names only the origin, while the
    // ntfy line has the whole URL.
    const QString hookOrigin = QStringLiteral("https://127.0.0.1:%1").arg(hook.port());

    writeConf(dir.path(),
              QStringLiteral("[ntfy]\nurl=%1\nca_file=%2\n").arg(ntfyUrl, certs.caFile()).toUtf8());
    CommandRun ok = testAlert(dir.path());
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QStringList{"ntfy test to " + ntfyUrl + ": sent"});
    ASSERT_TRUE(ntfy.waitForRequests(1));
    EXPECT_EQ(ntfy.requests().at(0).header("Title"), "Netvigil test alert");

    writeConf(dir.path(),
              QStringLiteral("[ntfy]\nurl=%1\nca_file=%2\n[webhook]\nurl=%3/hook\nca_file=%2\n")
                  .arg(ntfyUrl, certs.caFile(), hookOrigin)
                  .toUtf8());
    CommandRun mixed = testAlert(dir.path());
    // One failed channel is enough for exit code 1, even though the ntfy test was sent.
    EXPECT_EQ(mixed.code, 1);
    mixed.out.sort(); // in the order the answers came
    EXPECT_EQ(mixed.out, QStringList({"ntfy test to " + ntfyUrl + ": sent",
                                      "webhook test to " + hookOrigin +
                                          ": not sent (HTTP 500 Internal Server Error)"}));

    // With an empty configuration the run fails too: nothing on stdout, the reason on stderr.
    writeConf(dir.path(), "");
    CommandRun none = testAlert(dir.path());
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("No alert channel is configured")) << none.err.toStdString();
}

} // namespace
