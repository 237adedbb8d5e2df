// netvigild stopped and continued (as any stall of the process would hold it) while every echo
// is answered: a stall delays what is reported, it never makes an answered echo lost. The main
// host is watched by the designed rule on a path that answers 400 ms late, so an echo is often
// out when the process stops; an extra target by the fast rule, with echoes always in flight.
#include "DaemonNetns.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <functional>
#include <iostream>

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

// Four clients loop the page, the API and a scrape while 100 hosts are watched by the fast rule
// (loopback addresses inside the test's own namespace): every echo is answered, so none may be
// judged lost and no host goes down, and the scrapes are answered throughout.
TEST_F(StallNetns, ClientsLoopingThePageLoseNoEcho) {
    QStringList hosts;
    for (int i = 1; i <= 100; ++i)
        hosts << QStringLiteral("127.0.%1.%2").arg(1 + i / 200).arg(i % 200 + 1);
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=" + hosts.join(',').toUtf8() + "\nfast=true\n");
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(nvtest::freePort());
    DaemonProcess d({"--dir", dir.path(), "--metrics", listen, "127.0.0.1"});
    ASSERT_TRUE(d.Started);
    ASSERT_TRUE(
        testfs::waitFor([&] { return d.Out.count(QStringLiteral(" Link UP to ")) == 101; }, 30000))
        << d.Out.toStdString();

    QNetworkAccessManager nam;
    const QStringList paths{"/", "/?range=1h", "/api/status", "/metrics"};
    int answered = 0, scrapes = 0, inFlight = 0;
    QElapsedTimer clock;
    clock.start();
    // Each client asks again as soon as its answer came, for 15 s.
    std::function<void(int)> ask = [&](int client) {
        if (clock.elapsed() > 15000)
            return;
        ++inFlight;
        QNetworkReply* r = nam.get(QNetworkRequest(QUrl("http://" + listen + paths[client])));
        QObject::connect(r, &QNetworkReply::finished, [&, r, client] {
            --inFlight;
            ++answered;
            if (paths[client] == "/metrics" && r->error() == QNetworkReply::NoError)
                ++scrapes;
            r->deleteLater();
            ask(client);
        });
    };
    for (int c = 0; c < paths.size(); ++c)
        ask(c);
    ASSERT_TRUE(testfs::waitFor([&] { return clock.elapsed() > 15000 && inFlight == 0; }, 60000));
    EXPECT_GT(scrapes, 10);
    const QByteArray m = nvtest::get(QUrl("http://" + listen + "/metrics"));
    ASSERT_FALSE(m.isEmpty());
    for (const QString& h : hosts)
        EXPECT_EQ(counter(m, h, "failure"), 0) << h.toStdString();
    EXPECT_FALSE(d.Out.contains("Link DOWN")) << d.Out.toStdString();
    std::cout << answered << " answers, " << scrapes << " scrapes" << std::endl;
}

} // namespace
