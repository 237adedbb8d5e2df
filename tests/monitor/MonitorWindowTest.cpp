// The main window monitoring the loopback host for real: the controls, the per-echo lines, the
// banner, the tray tooltip and the log. Ticks are delivered by calling the tick handler.

#include "PingedMonitor.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "app/TLabel.h"
#include "app/TMemo.h"
#include "app/TSpinEdit.h"
#include "fixtures/NetnsTopology.h"
#include "icmp/TPing.h"
#include "monitor/MonitorSession.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestFiles.h"
#include "tray/TTrayIcon.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Regular expression for the time stamp ahead of a line, such as 07-03-26 14:05:09 with its
// trailing space. The separators within the time may be any single non-digit.
const QString Stamp = R"(\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d )";

// Builds a real window for each test, with a temporary directory of its own and its message boxes
// recorded.
class MonitorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Has to be set before FormCreate, which starts the log there.
        form.ExeDir = dir.path();
        form.FormCreate(&form); // no settings file: the controls keep their values as built
        ASSERT_FALSE(form.StartFailed);
    }
    // Runs before the members are destroyed, so the process has left dir by the time it is
    // removed.
    void TearDown() override { QDir::setCurrent(savedDir); }

    // A tick as the timer delivers it, and its echoes to their results.
    void Tick() {
        form.TimerTimer(form.Timer);
        // A failed assertion here leaves only Tick, not the test that called it.
        ASSERT_TRUE(WaitForTick(form.Session->Monitor()));
    }

    static bool Matches(const QString& text, const QString& pattern) {
        return QRegularExpression("^" + pattern + "$").match(text).hasMatch();
    }

    // Members are built in this order and destroyed in reverse: the path is read before the window
    // can change it, and the window is gone before its message recorder and its directory.
    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    MessageBoxRecorder boxes;
    TForm1 form;
};

TEST_F(MonitorWindowTest, MonitorsTheLoopbackHostWithTheDesignValues) {
    EXPECT_EQ(form.TrayIcon1->Hint(), "Idle");
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 1000);

    form.EipAdr->setText("127.0.0.1");
    form.BstartStop->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("; ").toStdString();
    EXPECT_EQ(form.BstartStop->text(), "Stop");
    EXPECT_FALSE(form.GBset->isEnabled());
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(form.Label1->text(), "Line Monitoring");
    EXPECT_EQ(form.Label1->Color(), QColor(255, 255, 255));
    EXPECT_EQ(form.TrayIcon1->Hint(), "Line Monitoring");
    EXPECT_EQ(form.Ping->Address(), "127.0.0.1");
    // The control counts seconds and the component milliseconds, so 2 becomes 2000.
    EXPECT_EQ(form.Ping->Timeout(), 2000);
    EXPECT_EQ(form.Ping->TTL(), 128);
    EXPECT_EQ(form.Ping->Size(), 64);
    EXPECT_EQ(form.Ping->Flags(), 0);

    Tick(); // the first tick sends the first echo
    Tick(); // and the next one nothing (interval 60)
    const QStringList lines = form.Memo1->lines();
    // Start, link up and one echo line; an echo on the second tick would make it four.
    ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
    EXPECT_TRUE(Matches(lines[0], Stamp + "Start Line Monitoring -> 127\\.0\\.0\\.1"));
    EXPECT_TRUE(Matches(lines[1], Stamp + "Link UP to 127\\.0\\.0\\.1"));
    EXPECT_TRUE(Matches(lines[2], Stamp + "127\\.0\\.0\\.1 OK -> Delay = \\d+ ms"));
    EXPECT_TRUE(Matches(form.Label1->text(), Stamp + "Link UP to 127\\.0\\.0\\.1"));
    EXPECT_EQ(form.Label1->Color(), QColor(0, 128, 0));
    EXPECT_TRUE(Matches(form.TrayIcon1->Hint(), Stamp + "Link UP to 127\\.0\\.0\\.1"));
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_FALSE(form.Session->Monitor().PingBusy());
    EXPECT_TRUE(form.Session->Monitor().LinkUp());
    EXPECT_FALSE(form.Session->Monitor().FirstCheck());

    form.BstartStop->click();
    EXPECT_EQ(form.BstartStop->text(), "Start");
    EXPECT_TRUE(form.GBset->isEnabled());
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_EQ(form.Label1->text(), "Idle");
    EXPECT_EQ(form.Label1->Color(), QColor(255, 255, 255));
    EXPECT_EQ(form.TrayIcon1->Hint(), "Idle");

    QFile log(dir.filePath("Netvigil.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logLines = QString::fromUtf8(log.readAll()).split("\r\n");
    // Four lines, each ended by CR LF, split into five pieces with the last one empty. The echo's
    // OK line is not among them, as it goes to the memo and not to the log.
    ASSERT_EQ(logLines.size(), 5) << logLines.join("|").toStdString();
    EXPECT_TRUE(logLines[0].endsWith(" Program Started."));
    EXPECT_TRUE(Matches(logLines[1], Stamp + "Start Line Monitoring -> 127\\.0\\.0\\.1"));
    EXPECT_TRUE(Matches(logLines[2], Stamp + "Link UP to 127\\.0\\.0\\.1"));
    EXPECT_TRUE(Matches(logLines[3], Stamp + "Stop Line Monitoring -> 127\\.0\\.0\\.1"));
    EXPECT_EQ(logLines[4], "");
}

TEST_F(MonitorWindowTest, StartChecksShowTheirMessagesAndStayIdle) {
    struct Case {
        QString address, interval, timeout, message;
    };
    // Each case breaks one rule: the first address has three octets, and the second interval
    // equals the timeout, 2 against 2, which is refused because it must be greater.
    const Case cases[] = {
        {"127.0.0", "60", "2", "Not valid IP address."},
        {"127.0.0.1", "2", "2", "Interval muss be high that TimeOut."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The recorder outlives a pass, so without this the second comparison would see both
        // messages.
        boxes.shown.clear();
        form.EipAdr->setText(c.address);
        form.SEint->setValue(c.interval.toInt());
        form.SEto->setValue(c.timeout.toInt());
        form.BstartStop->click();
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        EXPECT_EQ(form.BstartStop->text(), "Start");
        EXPECT_FALSE(form.Timer->isActive());
        // A refused start writes nothing, not even the start line.
        EXPECT_EQ(form.Memo1->lineCount(), 0);
    }
}

// A target without an address (255.255.255.255 passes the address check but is never pinged)
// ends each echo without a reply event: the session reports it and keeps ticking.
TEST_F(MonitorWindowTest, EchoWithoutReplyEventDoesNotStallTheTimer) {
    form.EipAdr->setText("255.255.255.255");
    form.BstartStop->click();
    for (int t = 0; t < 4; ++t)
        Tick();
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_FALSE(form.Session->Monitor().PingBusy());
    const QStringList errors = form.Memo1->lines().filter(" Error -> ");
    // Four ticks give four errors although the interval is 60: after a failed echo the next tick
    // sends again instead of waiting it out.
    ASSERT_EQ(errors.size(), 4) << form.Memo1->lines().join("\n").toStdString();
    EXPECT_TRUE(Matches(errors[0], Stamp + "0\\.0\\.0\\.0 Error -> Bad Destination"));
    EXPECT_FALSE(form.Session->Monitor().LinkUp());
    EXPECT_FALSE(form.chbox_mute->isChecked());
}

TEST_F(MonitorWindowTest, LinkDownBringsTheWindowBackFromBeingMinimized) {
    form.show();
    form.showMinimized();
    QCoreApplication::processEvents();
    form.TrayIcon1DblClick(form.TrayIcon1);
    QCoreApplication::processEvents();
    // Both checks are needed, as a hidden window can also count as not minimized.
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}

// With timeout 20 s against a silent target the window handles what is posted to it while the
// echo is out; the wait no longer holds the only thread for the whole timeout.
TEST(MonitorWindowNetns, PostedEventsRunWhileAnEchoIsOut) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    auto net = nvtest::NetnsTopology::create(&error); // before the window opens its socket
    ASSERT_TRUE(net) << error.toStdString();
    ASSERT_TRUE(net->setTargetIgnoresEchoes(true)) << net->lastError().toStdString();
    const QString savedDir = QDir::currentPath();
    // There is no fixture here to restore the working directory, so the guard does it on every way
    // out, a failed assertion included.
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(savedDir); });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MessageBoxRecorder boxes;
    TForm1 form;
    form.ExeDir = dir.path();
    form.FormCreate(&form);
    ASSERT_FALSE(form.StartFailed);

    form.EipAdr->setText(nvtest::NetnsTopology::targetAddress());
    // The interval stays above the timeout, or the click would be refused.
    form.SEint->setValue(30);
    form.SEto->setValue(20);
    form.BstartStop->click();
    ASSERT_EQ(form.BstartStop->text(), "Stop") << boxes.texts().join("; ").toStdString();
    form.TimerTimer(form.Timer); // the first echo goes out
    // No WaitForTick before this check, since it would run until the 20 seconds are over.
    ASSERT_TRUE(form.Session->Monitor().PingBusy());

    bool handled = false, echoOut = false;
    // Queued, so it runs only once the event loop turns; a direct call would run here and prove
    // nothing.
    QMetaObject::invokeMethod(
        &form,
        [&] {
            handled = true;
            echoOut = form.Session->Monitor().PingBusy();
        },
        Qt::QueuedConnection);
    // The limit lies above the 20 second timeout: if the wait held the thread, the call would
    // still run afterwards and find the echo over, failing the next check rather than this one.
    ASSERT_TRUE(testfs::waitFor([&] { return handled; }, 60000));
    EXPECT_TRUE(echoOut);
    EXPECT_TRUE(form.Memo1->lines().filter(" Error -> ").isEmpty());
    // Stopping has to end the echo at once, with no wait between the click and the check.
    form.BstartStop->click();
    EXPECT_FALSE(form.Session->Monitor().PingBusy());
}

} // namespace
