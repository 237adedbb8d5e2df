// netvigild stopped and continued (as any stall of the process would hold it) while every echo
// is answered: a stall delays what is reported, it never makes an answered echo lost. The main
// host is watched by the designed rule on a path that answers 400 ms late, so an echo is often
// out when the process stops; an extra target by the fast rule, with echoes always in flight.
#include "DaemonNetns.h"

#include <QRegularExpression>
#include <QTest>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::NetnsTopology;

namespace {

class StallNetns : public DaemonInNetns {};

double counter(const QByteArray& metrics, const QString& target, const char* result) {
    const QRegularExpression line(
        QStringLiteral("^netvigil_echoes_total\\{target=\"%1\",result=\"%2\"\\} ([0-9.e+]+)$")
            .arg(QRegularExpression::escape(target), QLatin1String(result)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(metrics));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

TEST_F(StallNetns, StoppingTheProcessMakesNoAnsweredEchoLost) {
    ASSERT_TRUE(net->startResponder(400)) << net->lastError().toStdString();
    const QString fastTarget = NetnsTopology::routerAddress();
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + fastTarget.toUtf8() + "\nfast=true\n");
    const quint16 port = nvtest::freePort();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
    DaemonProcess d({"--dir", dir.path(), "--metrics", listen, target});
    ASSERT_TRUE(d.Started);
    ASSERT_TRUE(d.waitForOutput("Link UP to " + target)) << d.Out.toStdString();
    ASSERT_TRUE(d.waitForOutput("Link UP to " + fastTarget)) << d.Out.toStdString();
    const QUrl metrics(QStringLiteral("http://%1/metrics").arg(listen));

    for (int stall = 0; stall < 8; ++stall) {
        // Each stall at another phase of the main host's echo: its next one goes out about 2 s
        // after an echo line and is out for 400 ms, so the process stops just before it or
        // while it is out.
        const int lines = int(d.Out.count(QStringLiteral("OK -> Delay")));
        ASSERT_TRUE(testfs::waitFor(
            [&] { return d.Out.count(QStringLiteral("OK -> Delay")) > lines; }, 30000));
        QTest::qWait(1800 + 100 * (stall % 6)); // the phase: part of the stimulus
        ASSERT_EQ(::kill(pid_t(d.pid()), SIGSTOP), 0);
        QTest::qWait(1500); // the stall itself
        ASSERT_EQ(::kill(pid_t(d.pid()), SIGCONT), 0);
    }
    // Every echo sent before the last stall has been judged once both have answered again.
    const int lines = int(d.Out.count(QStringLiteral("OK -> Delay")));
    ASSERT_TRUE(testfs::waitFor(
        [&] { return d.Out.count(QStringLiteral("OK -> Delay")) >= lines + 2; }, 30000));

    const QByteArray m = nvtest::get(metrics);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_GT(counter(m, target, "success"), 8);
    EXPECT_GT(counter(m, fastTarget, "success"), 50);
    EXPECT_EQ(counter(m, target, "failure"), 0) << m.toStdString();
    EXPECT_EQ(counter(m, fastTarget, "failure"), 0) << m.toStdString();
    EXPECT_FALSE(d.Out.contains("Link DOWN")) << d.Out.toStdString();
    EXPECT_FALSE(d.Out.contains("Error ->")) << d.Out.toStdString();
}

} // namespace
