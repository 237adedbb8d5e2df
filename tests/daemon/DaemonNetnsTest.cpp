// The real netvigild against a host behind a router in network namespaces of the test's own:
// the link is cut and restored, and a signal ends it.
#include "DaemonNetns.h"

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

} // namespace
