// The built program ends promptly on a termination signal even while an SMTP host-name lookup
// hangs in a resolver that never answers. Runs in network and mount namespaces of the test's
// own: the resolver is a UDP socket of the test on 127.0.0.77 that swallows every query.
#include "fixtures/NetnsTopology.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(NV_BINARY_DIR "/src/app/netvigil");

// A name server that reads queries and never answers.
class SilentNameServer {
public:
    bool start() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = inet_addr("127.0.0.77");
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~SilentNameServer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Reads what has come; true once any query has.
    bool asked() {
        char buf[512];
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0)
            ++queries_;
        return queries_ > 0;
    }

private:
    int fd_ = -1;
    int queries_ = 0;
};

TEST(ShutdownProcess, TerminationDoesNotWaitForAHangingHostLookup) {
    NV_REQUIRE_PRIVILEGED();
    ASSERT_TRUE(QFile::exists(kBinary)) << kBinary.toStdString();
    QString err;
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&err)) << err.toStdString();
    // The monitored address meets this guard route: every echo fails at once, nothing leaves.
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             QStringLiteral("route add unreachable 10.201.0.0/16 metric 9999").split(u' '));
    ASSERT_TRUE(ip.waitForFinished(30000) && ip.exitCode() == 0) << ip.readAll().constData();
    SilentNameServer nameServer;
    ASSERT_TRUE(nameServer.start());
    ASSERT_TRUE(nvtest::overrideResolverConfig(
        "nameserver 127.0.0.77\noptions timeout:30 attempts:5\n", &err))
        << err.toStdString();
    ASSERT_TRUE(nvtest::overrideHostsFile("127.0.0.1 localhost\n", &err)) << err.toStdString();

    QTemporaryDir root;
    const QString dir = root.filePath("app");
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(kBinary, dir + "/netvigil"));
    // An echo every two seconds, an SMS after the shortest delay, through a server known by name
    // only.
    testfs::write(dir + "/Netvigil.ini", "10.201.9.9^2^1^64^64^\r\n"
                                         "mail.nvtest.example^25^nv^Link down^10^\r\n"
                                         "1^35988000001^1^\r\n"
                                         "0^0^0^2^\r\n\r\n");
    QProcess program;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
    e.insert("HOME", root.filePath("home"));
    e.insert("XDG_CONFIG_HOME", root.filePath("config"));
    e.remove("XDG_DATA_HOME");
    program.setProcessEnvironment(e);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(dir + "/netvigil", {QStringLiteral("10.201.9.9")});
    ASSERT_TRUE(program.waitForStarted(30000));

    // Four failed echoes report the link down; ten down ticks later the SMS goes out, and its
    // server's name is looked up.
    const bool asked = testfs::waitFor([&] { return nameServer.asked(); }, 120000);
    if (!asked) {
        program.kill();
        program.waitForFinished(30000);
    }
    ASSERT_TRUE(asked) << testfs::read(dir + "/Netvigil.log").constData();

    ::kill(program.processId(), SIGTERM);
    // The resolver would hold the lookup for minutes; the program must not wait for it.
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished(30000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(
        testfs::read(dir + "/Netvigil.log").endsWith(" Program Stopped. OS Shut Down.\r\n"));
    EXPECT_TRUE(testfs::read(dir + "/Netvigil.ini").startsWith("10.201.9.9^"));
}

} // namespace
