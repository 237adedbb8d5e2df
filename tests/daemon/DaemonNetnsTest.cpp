// The real netvigild against a host behind a router in network namespaces of the test's own:
// the link is cut and restored, and a signal ends it.
#include "DaemonNetns.h"

#include <QElapsedTimer>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::logLines;

namespace {

class DaemonNetns : public DaemonInNetns {};

TEST_F(DaemonNetns, CutAndRestoreAreReportedAndSigtermEndsWithTheStopLine) {
    DaemonProcess p({"--dir", dir.path(), target});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Err.toStdString();

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target)) << p.Out.toStdString();
    EXPECT_TRUE(logLines(dir.filePath("Netvigil.log")).last().endsWith(" Link DOWN to " + target));
    EXPECT_TRUE(p.Out.contains(" Error -> ")) << p.Out.toStdString();

    const qsizetype upLines = p.Out.count(" Link UP to ");
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to ") > upLines; }, 60000))
        << p.Out.toStdString();

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
    const QStringList lines = logLines(dir.filePath("Netvigil.log"));
    ASSERT_EQ(lines.size(), 6) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" Program Started."));
    EXPECT_TRUE(lines[1].endsWith(" Start Line Monitoring -> " + target));
    EXPECT_TRUE(lines[2].endsWith(" Link UP to " + target));
    EXPECT_TRUE(lines[3].endsWith(" Link DOWN to " + target));
    EXPECT_TRUE(lines[4].endsWith(" Link UP to " + target));
    EXPECT_TRUE(lines[5].endsWith(" Program Stopped. OS Shut Down."));
    // The final save keeps the host from the command line.
    EXPECT_TRUE(testfs::read(dir.filePath("Netvigil.ini")).startsWith((target + "^2^").toUtf8()));
}

// With timeout 20 s against a silent target, every scrape of /metrics is answered while the
// echo waits (the wait used to hold the only thread, and with it the scrape, to its end).
TEST_F(DaemonNetns, MetricsAreServedWhileAnEchoWaits) {
    ASSERT_TRUE(net->setTargetIgnoresEchoes(true)) << net->lastError().toStdString();
    testfs::write(
        dir.filePath("Netvigil.ini"),
        (target + "^30^20^64^64^\r\n127.0.0.1^25^tag^down^10^\r\n0^\r\n0^0^0^0^\r\n\r\n").toUtf8());
    const quint16 port = nvtest::freePort();
    ASSERT_NE(port, 0);
    DaemonProcess p(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    ASSERT_TRUE(p.waitForOutput(" Start Line Monitoring -> " + target)) << p.Err.toStdString();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    // The first echo leaves a second after the start and ends 20 s later; scrape throughout
    // its first seconds.
    QElapsedTimer t;
    t.start();
    int scrapes = 0;
    while (t.elapsed() < 5000) {
        const QByteArray body = nvtest::get(url);
        ASSERT_FALSE(body.isEmpty()) << "scrape " << scrapes << " at " << t.elapsed() << " ms";
        ++scrapes;
    }
    EXPECT_FALSE(p.Out.contains(" Error -> ")) << p.Out.toStdString(); // still waiting
    EXPECT_GT(scrapes, 10);
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
}

} // namespace
