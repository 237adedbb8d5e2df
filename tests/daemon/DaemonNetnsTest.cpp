// The real netvigild against a host behind a router in network namespaces of the test's own:
// the link is cut and restored, and a signal ends it.
#include "DaemonNetns.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;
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
    // Nothing is written back: the settings file is as the test wrote it.
    EXPECT_EQ(testfs::read(dir.filePath("Netvigil.ini")), nvtest::daemonSettings("", false));
}

// Appends to fileName until the file system refuses (a tmpfs page can hold a few more lines).
void fillUp(const QString& fileName) {
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

// The disk that holds the log and the history fills during a session: neither failed write ends
// the program, the reason is said once, and an outage in that time is still counted everywhere
// (state, metrics); the record resumes once there is room, the log with the lines it missed.
TEST_F(DaemonNetns, AFullDiskNeverEndsItAndAnOutageIsStillCounted) {
    QTemporaryDir full;
    ASSERT_TRUE(::mount("nv-full", QFile::encodeName(full.path()).constData(), "tmpfs", 0,
                        "size=512k") == 0);
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(full.path()).constData(), MNT_DETACH); });
    testfs::write(full.filePath("Netvigil.ini"), nvtest::daemonSettings("", false));
    const quint16 port = freePort();
    const QUrl metrics(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    DaemonProcess p(
        {"--dir", full.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    ASSERT_TRUE(p.waitForOutput(" Link UP to " + target)) << p.Err.toStdString();
    ASSERT_TRUE(
        testfs::waitFor([&] { return QFile::exists(full.filePath("Netvigil.db-wal")); }, 10000));

    fillUp(full.filePath("filler"));
    fillUp(full.filePath("Netvigil.log"));
    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(p.waitForOutput(" Link DOWN to " + target))
        << p.Out.toStdString() << p.Err.toStdString();
    const QString down = QStringLiteral("netvigil_link_up{target=\"%1\"} 0").arg(target);
    EXPECT_TRUE(
        testfs::waitFor([&] { return QString::fromUtf8(get(metrics)).contains(down); }, 10000))
        << get(metrics).toStdString();
    EXPECT_TRUE(QString::fromUtf8(get(metrics))
                    .contains(QStringLiteral("netvigil_link_transitions_total{target=\"%1\","
                                             "direction=\"down\"} 1")
                                  .arg(target)));
    // Later writes fail too (the history's line among them), but the reason is said once.
    ASSERT_TRUE(p.waitForOutput("History: cannot write Netvigil.db: ")) << p.Out.toStdString();
    EXPECT_TRUE(p.running()) << p.Err.toStdString();
    EXPECT_EQ(p.Err.count("Cannot write to the log file"), 1) << p.Err.toStdString();

    ASSERT_TRUE(QFile::remove(full.filePath("filler")));
    const qsizetype upLines = p.Out.count(" Link UP to ");
    ASSERT_TRUE(net->restoreTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(testfs::waitFor([&] { return p.Out.count(" Link UP to ") > upLines; }, 60000))
        << p.Out.toStdString();
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
    // The lines the full disk refused (the history's complaint, the outage, in either order)
    // waited and came once there was room, the first behind the filler's bytes.
    const QStringList lines = logLines(full.filePath("Netvigil.log"));
    ASSERT_GE(lines.size(), 4);
    const QString waited = lines.mid(lines.size() - 4, 2).join('|');
    EXPECT_TRUE(waited.contains(" Link DOWN to " + target)) << lines.join('|').toStdString();
    EXPECT_TRUE(waited.contains(" History: cannot write Netvigil.db: "))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(" Link UP to " + target))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.last().endsWith(" Program Stopped. OS Shut Down."));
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
