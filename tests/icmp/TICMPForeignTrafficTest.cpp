// The echo engine beside other programs' ICMP traffic in the same network namespace.

#include "IcmpTestSupport.h"
#include "icmp/TICMP.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace icmptest;
using nvtest::NetnsTopology;

namespace {

class ForeignTrafficTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ForeignTrafficTest, AFloodOfForeignEchoesCostsNoReply) {
    NV_PREPARE_ICMP(GetParam());
    TICMP icmp;
    ASSERT_EQ(icmp.SocketKind(), GetParam());
    icmp.SetAddress(QStringLiteral("127.0.0.1"));
    icmp.SetTimeout(2000);
    ASSERT_EQ(pingAndWait(icmp), 1);
    ForeignEchoes other;
    ASSERT_TRUE(other.ok());
    // Between two of our echoes another program's replies arrive, far more than a receive
    // queue holds; each of our echoes must still get its own reply.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        other.burst("127.0.0.1", 3000);
        ASSERT_EQ(pingAndWait(icmp), 1) << icmp.LastErrorText().toStdString();
        EXPECT_EQ(icmp.LastError(), 0u);
        EXPECT_EQ(icmp.LastReply().Address, addr("127.0.0.1"));
        EXPECT_EQ(icmp.LastReply().DataSize, 56);
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, ForeignTrafficTest, ::testing::Values(Kind::Ping, Kind::Raw),
                         [](const auto& info) { return std::string(kindName(info.param)); });

// A copy of the program's echo engine in a PID namespace of its own, sharing this network
// namespace: two such copies have the same process id, as containers on one host may.
class EngineCopy {
public:
    bool start(QString* error) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("unshare"),
                       {QStringLiteral("--pid"), QStringLiteral("--fork"),
                        QStringLiteral("--kill-child"), QStringLiteral(NV_ICMP_ECHOER_PATH)});
        const QString ready = line();
        if (!ready.startsWith("ready ")) {
            *error = QStringLiteral("engine copy did not start: ") + process_.errorString();
            return false;
        }
        pid_ = ready.mid(6);
        return true;
    }
    ~EngineCopy() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& pid() const { return pid_; }
    void echo(const QString& address, int timeoutMs) {
        process_.write(QStringLiteral("%1 %2\n").arg(address).arg(timeoutMs).toLatin1());
    }
    // The next line it prints, waiting generously.
    QString line() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(15000))
                return {};
        return QString::fromLatin1(process_.readLine().trimmed());
    }

private:
    QProcess process_;
    QString pid_;
};

TEST(EqualProcessIds, CopiesDoNotTakeEachOthersReplies) {
    NV_PREPARE_ICMP(Kind::Raw); // every raw socket sees every reply of the namespace
    QString err;
    auto net = NetnsTopology::create(&err);
    ASSERT_TRUE(net) << err.toStdString();
    ASSERT_TRUE(net->setTargetIgnoresEchoes(true)) << net->lastError().toStdString();
    EngineCopy toSilent, toRouter;
    ASSERT_TRUE(toSilent.start(&err)) << err.toStdString();
    ASSERT_TRUE(toRouter.start(&err)) << err.toStdString();
    ASSERT_EQ(toSilent.pid(), toRouter.pid());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // One copy waits for a target that does not answer while the other's echo to the
        // router is answered: that answer is no reply to the first copy.
        toSilent.echo(NetnsTopology::targetAddress(), 3000);
        ASSERT_EQ(toSilent.line(), QStringLiteral("request"));
        QThread::msleep(300); // its request is out before the other copy's answer comes
        toRouter.echo(NetnsTopology::routerAddress(), 3000);
        EXPECT_EQ(toRouter.line(), QStringLiteral("request"));
        EXPECT_EQ(toRouter.line(), QStringLiteral("1 0 10.201.1.2"));
        EXPECT_EQ(toSilent.line(), QStringLiteral("0 11010 0.0.0.0"));
    }
}

} // namespace
