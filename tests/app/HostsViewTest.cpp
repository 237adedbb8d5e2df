// The hosts view beside the event list: its rows (the uplink first, the down hosts next), the
// last hour's loss, and the window that keeps its designed size while no extra host is set.
#include "app/Form1.h"
#include "app/HostRows.h"
#include "app/HostsPane.h"
#include "app/HourLoss.h"
#include "app/WindowFonts.h"
#include "platform/DesktopNotifier.h"
#include "support/TestFiles.h"
#include "tray/TTrayIcon.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <utility>

namespace {

using State = TargetStatus::State;

TargetStatus status(const QString& host, State st, std::optional<double> rtt = std::nullopt) {
    TargetStatus s;
    s.Host = host;
    s.St = st;
    s.RoundTripMs = rtt;
    return s;
}

QStringList column(const QVector<HostRow>& rows, QString HostRow::*field) {
    QStringList out;
    for (const HostRow& r : rows)
        out << r.*field;
    return out;
}

} // namespace

TEST(HostRows, UplinkFirstThenTheDownHostsInTheirOrderThenTheRest) {
    const QVector<TargetStatus> hosts{
        status("10.0.0.1", State::Up, 0.5),       status("10.0.0.2", State::Down, 38.0),
        status("10.0.0.3", State::Unknown),       status("gw.example.net", State::Up, 12.4),
        status("10.0.0.5\n\x1b[2J", State::Down),
    };
    const auto loss = [](const QString& host) -> std::optional<double> {
        if (host == "10.0.0.2")
            return 25.0;
        return std::nullopt;
    };
    // The down host's last reply came at 12:03:07 local time, a minute ago.
    const QDateTime replied(QDate(2027, 1, 3), QTime(12, 3, 7), Qt::LocalTime);
    QVector<TargetStatus> withReply = hosts;
    withReply[1].LastReplyMs = replied.toMSecsSinceEpoch();
    const qint64 now = replied.toMSecsSinceEpoch() + 60000;
    const auto rows = HostRow::of(withReply, status("1.1.1.1, 9.9.9.9", State::Down), loss, now);
    EXPECT_EQ(column(rows, &HostRow::Host),
              (QStringList{"Uplink", "10.0.0.2", "10.0.0.5\\x0A\\x1B[2J", "10.0.0.3", "10.0.0.1",
                           "gw.example.net"}));
    EXPECT_EQ(column(rows, &HostRow::State),
              (QStringList{"DOWN", "DOWN", "DOWN", "unknown", "UP", "UP"}));
    // A host down shows its last reply as a past one, with when it came in the window's zone.
    const QString zone = replied.timeZoneAbbreviation();
    EXPECT_EQ(column(rows, &HostRow::RoundTrip),
              (QStringList{"", "last reply 12:03:07 " + zone + ", 38.0 ms", "", "", "0.500 ms",
                           "12.4 ms"}));
    EXPECT_EQ(column(rows, &HostRow::Loss), (QStringList{"", "25 %", "", "", "", ""}));
    EXPECT_TRUE(rows[0].Uplink);

    // A day later the date comes too; with no time known it is only the last one.
    const auto later = HostRow::of(withReply, std::nullopt, loss, now + 86400000);
    EXPECT_EQ(later[0].RoundTrip, "last reply 2027-01-03 12:03:07 " + zone + ", 38.0 ms");
    EXPECT_EQ(HostRow::of(hosts, std::nullopt, loss, now)[0].RoundTrip, "last 38.0 ms");

    // Without a witness there is no uplink row.
    const auto noUplink = HostRow::of(hosts, std::nullopt, loss, 0);
    EXPECT_EQ(noUplink.size(), hosts.size());
    EXPECT_FALSE(noUplink[0].Uplink);
}

// A host whose alerts are held says so beside its state, with until when (local time, the
// date when not today) and, in its tip, by what.
TEST(HostRows, ASilencedHostSaysUntilWhenAndByWhat) {
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
    });
    qputenv("TZ", "UTC");
    const qint64 now = QDateTime(QDate(2027, 1, 10), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch();
    TargetStatus held = status("10.0.0.9", State::Down);
    held.SilencedUntilMs = now + 90 * 60'000;
    held.SilencedBy = "window1";
    TargetStatus silenced = status("10.0.0.8", State::Up);
    silenced.SilencedUntilMs = now + 26 * 3600'000LL;
    const auto rows = HostRow::of(
        {held, silenced, status("10.0.0.7", State::Up)}, std::nullopt,
        [](const QString&) { return std::nullopt; }, now);
    EXPECT_EQ(column(rows, &HostRow::State),
              (QStringList{"DOWN, silenced until 23:30:00 UTC",
                           "UP, silenced until 2027-01-12 00:00 UTC", "UP"}));
    EXPECT_EQ(column(rows, &HostRow::HeldBy),
              (QStringList{"Alerts held by maintenance window1", "Alerts held by a silence", ""}));
}

TEST(HourLoss, CountsTheLastHourOnlyAndForgetsHostsNoLongerWatched) {
    constexpr qint64 minute = 60 * 1000;
    const qint64 t0 = 1000 * minute;
    HourLoss loss;
    EXPECT_FALSE(loss.lossPercent("a", t0));
    for (int i = 0; i < 4; ++i)
        loss.record("a", t0 + i, i != 0); // one of four lost
    loss.record("b", t0, false);
    EXPECT_EQ(loss.lossPercent("a", t0), 25.0);
    EXPECT_EQ(loss.lossPercent("b", t0), 100.0);
    // 59 minutes on, that minute still counts; an hour on it has gone.
    EXPECT_EQ(loss.lossPercent("a", t0 + 59 * minute), 25.0);
    EXPECT_FALSE(loss.lossPercent("a", t0 + 60 * minute));
    // A step used again an hour later starts afresh.
    loss.record("a", t0 + 60 * minute, true);
    EXPECT_EQ(loss.lossPercent("a", t0 + 60 * minute), 0.0);
    loss.keepOnly({"a"});
    EXPECT_EQ(loss.hostCount(), 1);
    EXPECT_FALSE(loss.lossPercent("b", t0));
}

class HostsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { QDir::setCurrent(savedDir); }
    void writeConf(const QByteArray& monitor) {
        const QString name = dir.filePath("Netvigil.conf");
        testfs::write(name, "[monitor]\n" + monitor + "\n");
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    }
    void open() {
        form.ExeDir = dir.path();
        form.FormCreate(&form);
        ASSERT_FALSE(form.StartFailed);
        form.show();
    }

    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    TForm1 form;
};

TEST_F(HostsWindowTest, WithoutExtraHostsTheWindowIsAsDesigned) {
    open();
    EXPECT_FALSE(form.Hosts->isVisible());
    EXPECT_EQ(form.size(), QSize(TForm1::kDesignedWidth, TForm1::kDesignedHeight));
}

TEST_F(HostsWindowTest, ExtraHostsOpenThePaneBesideTheListAndItFolds) {
    writeConf("targets=127.0.0.2, 127.0.0.3");
    open();
    form.EipAdr->setText("127.0.0.1");
    form.ShowHosts();
    ASSERT_TRUE(form.Hosts->isVisible());
    // Beside the designed window, as wide as the screen leaves room for (offscreen: 800 pixels).
    const QRect pane = form.Hosts->geometry();
    EXPECT_EQ(pane.topLeft(), QPoint(TForm1::kDesignedWidth, 0));
    EXPECT_EQ(pane.height(), TForm1::kDesignedHeight);
    EXPECT_GE(pane.width(), HostsPane::kNarrowestOpenWidth);
    EXPECT_LE(pane.width(), HostsPane::kOpenWidth);
    EXPECT_TRUE(pane.width() == HostsPane::kNarrowestOpenWidth ||
                form.width() <= form.screen()->availableGeometry().width());
    EXPECT_EQ(form.width(), TForm1::kDesignedWidth + pane.width());
    // Before a start: the hosts to be watched, none known yet.
    QStringList listed;
    for (int i = 0; i < form.Hosts->List->topLevelItemCount(); ++i)
        listed << form.Hosts->List->topLevelItem(i)->text(0) + " " +
                      form.Hosts->List->topLevelItem(i)->text(1);
    EXPECT_EQ(listed, (QStringList{"127.0.0.1 unknown", "127.0.0.2 unknown", "127.0.0.3 unknown"}));

    form.Hosts->Toggle->click();
    EXPECT_TRUE(form.Hosts->collapsed());
    EXPECT_EQ(form.width(), TForm1::kDesignedWidth + HostsPane::kFoldedWidth);
    EXPECT_FALSE(form.Hosts->List->isVisible());
    form.Hosts->Toggle->click();
    EXPECT_EQ(form.width(), TForm1::kDesignedWidth + pane.width());
}

namespace {
class RecordingNotifier : public DesktopNotifier {
public:
    QStringList Shown;
    void Notify(const QString& summary, const QString&) override { Shown << summary; }
};
} // namespace

// The uplink's cut is news: a notice (while notices are on) and first in the tray tooltip.
TEST_F(HostsWindowTest, TheUplinksCutIsANoticeAndFirstInTheTooltip) {
    open();
    RecordingNotifier notices;
    DesktopNotifier* own = std::exchange(form.Notifier, &notices);
    const auto restore = qScopeGuard([&] { form.Notifier = own; });
    form.TrayIcon1->SetHint("Link UP to 127.0.0.1");
    form.UplinkChanged(false);
    EXPECT_EQ(form.TrayIcon1->NotifyData().Tip, "Link UP to 127.0.0.1\nUplink DOWN");
    form.UplinkChanged(true);
    EXPECT_EQ(form.TrayIcon1->NotifyData().Tip, "Link UP to 127.0.0.1");
    EXPECT_EQ(notices.Shown, (QStringList{"Uplink DOWN (no witness answers)", "Uplink UP"}));
    form.UplinkNotices = false; // [alerts] notify_desktop=false
    form.UplinkChanged(false);
    EXPECT_EQ(notices.Shown.size(), 2);
}

// Open at its width, the pane shows a DOWN host's last reply beside its loss without scrolling,
// and the loss comes before the round trip so a narrower pane scrolls only the latter away.
TEST(HostsPaneLayout, ADownHostsLastReplyFitsTheOpenPaneAfterItsLoss) {
    const QDateTime replied(QDate(2027, 1, 3), QTime(12, 3, 7), Qt::LocalTime);
    TargetStatus down = status("10.250.255.254", State::Down, 38.25);
    down.LastReplyMs = replied.toMSecsSinceEpoch();
    down.SinceMs = replied.toMSecsSinceEpoch() + 2000;
    const qint64 now = replied.toMSecsSinceEpoch() + 60000;
    HostsPane pane;
    QFont windowFont(QString::fromLatin1(WindowFonts::kFamily)); // as the window draws it
    windowFont.setPixelSize(WindowFonts::kCaptionPixels);
    pane.setFont(windowFont);
    pane.resize(HostsPane::kOpenWidth, TForm1::kDesignedHeight);
    pane.showRows(HostRow::of(
        {down, status("127.0.0.1", State::Up, 0.5)}, status("127.0.0.3", State::Up),
        [](const QString&) { return 100.0; }, now));
    pane.show();
    QCoreApplication::processEvents();
    const QTreeWidget* list = pane.List;
    const QStringList header{list->headerItem()->text(3), list->headerItem()->text(4)};
    EXPECT_EQ(header, (QStringList{"Loss 1 h", "Round trip"}));
    const QTreeWidgetItem* row = list->topLevelItem(1);
    ASSERT_TRUE(row->text(4).startsWith("last reply 12:03:07")) << row->text(4).toStdString();
    EXPECT_EQ(row->toolTip(4), row->text(4));
    EXPECT_LE(list->header()->length(), list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}
