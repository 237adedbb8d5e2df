// The window program serves metrics when Netvigil.conf names an address, and says why not
// when the value is bad.
#include "support/TestFiles.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(NV_BINARY_DIR "/src/app/netvigil");

class WindowMetrics : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exe = dir.filePath("netvigil");
        // link() returns nonzero on failure, for instance across file systems, and the binary is
        // then copied.
        if (::link(QFile::encodeName(kBinary).constData(), QFile::encodeName(exe).constData())) {
            ASSERT_TRUE(QFile::copy(kBinary, exe));
        }
    }
    void TearDown() override {
        // Both tests leave the program running, so it is ended here, before the directory it runs
        // in is removed.
        p.kill();
        p.waitForFinished(30000);
    }
    void start(const QByteArray& conf) {
        // Written before the launch, so that the program finds its configuration when it starts.
        testfs::write(dir.filePath("Netvigil.conf"), conf);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
        e.insert("HOME", dir.filePath("home"));
        p.setProcessEnvironment(e);
        p.start(exe);
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    QTemporaryDir dir;
    QString exe;
    QProcess p;
};

TEST_F(WindowMetrics, TheConfiguredAddressServesTheExposition) {
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The inner scope closes the probe again, because
        // the program could not listen on the port while the probe holds it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    start(QStringLiteral("[metrics]\nlisten=127.0.0.1:%1\n").arg(port).toUtf8());
    QNetworkAccessManager nam;
    QByteArray body;
    // start() returns once the process runs, which can be before it listens. A refused connection
    // leaves the body empty, and the whole request is then tried again.
    ASSERT_TRUE(testfs::waitFor([&] {
        // Each attempt owns its reply and deletes it on return; the manager is declared outside
        // and outlives them.
        std::unique_ptr<QNetworkReply> r(nam.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))));
        testfs::waitFor([&] { return r->isFinished(); }, 5000);
        body = r->readAll();
        return !body.isEmpty();
    })) << p.readAllStandardError().constData();
    EXPECT_TRUE(body.contains("netvigil_build_info{program=\"netvigil\",version=\"1.0\"} 1\n"))
        << body.constData();
    EXPECT_TRUE(body.contains("# TYPE netvigil_link_up gauge\n"));

    // The status page beside it: no session yet, so no target.
    std::unique_ptr<QNetworkReply> status(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/status").arg(port)))));
    ASSERT_TRUE(testfs::waitFor([&] { return status->isFinished(); }, 5000));
    // Compared whole, so an extra field or a missing final newline fails too.
    EXPECT_EQ(status->readAll(), "{\"targets\":[],\"uplink\":null}\n");
    std::unique_ptr<QNetworkReply> page(
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    ASSERT_TRUE(testfs::waitFor([&] { return page->isFinished(); }, 5000));
    EXPECT_TRUE(page->readAll().contains("No target is watched now."));
}

TEST_F(WindowMetrics, ABadListenValueIsLoggedAndTheWindowRuns) {
    // The value has neither an address nor a port, so it cannot be listened on.
    start("[metrics]\nlisten=everywhere\n");
    const QString log = dir.filePath("Netvigil.log");
    EXPECT_TRUE(testfs::waitFor([&] {
        return testfs::read(log).contains("metrics/listen=everywhere is not");
    })) << testfs::read(log).constData()
        << p.readAllStandardError().constData();
    // Checked after the message was logged, which shows that the bad value did not end the
    // program.
    EXPECT_EQ(p.state(), QProcess::Running);
}

} // namespace
