// The window as a user reaches it from the tray: the icon's picture follows the link, its menu,
// the tooltip's added note, and the Statistics window owned by the window and kept on screen.
#include "alert/AlertMessage.h"
#include "alert/AlertNotices.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "history/StatisticsWindow.h"
#include "monitor/MonitorHost.h"
#include "platform/MaskedInputQuery.h"
#include "settings/SettingsTexts.h"
#include "tray/TTrayIcon.h"
#include "tray/TrayShell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs a started main window in a temporary directory and checks what its tray icon and Statistics
// window show. The tests push state in through the form's parts (banner, extra targets, hint,
// alert result) and read it back from NotifyData, the popup menu or widget visibility. Pictures
// are compared as images and tooltips as whole strings. Menu checks depend on order: menuTexts
// refreshes the menu, and menuAction then finds an entry by the text it has at that moment.
class TrayAndStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set ahead of FormCreate, so that the start already works in the temporary directory.
        form.ExeDir = dir.path();
        form.FormCreate(&form);
        ASSERT_FALSE(form.StartFailed);
        form.show();
    }
    void TearDown() override {
        // The observer may hold a reference to a local of the test body, which is gone by now.
        // Unused answers are dropped too, so that none reaches a later test's prompt.
        PromptAutomation::setObserver(nullptr);
        PromptAutomation::clearAnswers();
        QDir::setCurrent(savedDir);
    }

    // One fixed size for every call, so that two pictures can be compared pixel by pixel.
    QImage trayPicture() const {
        return form.TrayIcon1->NotifyData().Icon.pixmap(22, 22).toImage();
    }

    QStringList menuTexts() const {
        QMenu* menu = form.TrayIcon1->PopupMenu();
        if (!menu)
            return {};
        // Opening the menu is what brings its entries up to date; the signal stands in for that
        // without showing a popup.
        emit menu->aboutToShow();
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }

    // Matches the text as last refreshed: after the window is hidden, "Show" is found once
    // menuTexts has run. Null when no entry matches.
    QAction* menuAction(const QString& text) const {
        for (QAction* a : form.TrayIcon1->PopupMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Initialised before the form exists, so it holds the directory from before the start.
    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the window is gone when its directory is
    // removed.
    TForm1 form;
};

// The share of the picture's pixels whose colour leans to red, to green, or to neither.
struct Leaning {
    int red = 0, green = 0;
};
// Counts pixels, not shares. A pixel leans to a colour when that channel exceeds the larger of the
// other two by more than 60: (200, 120, 40) gives 80 and counts as red, (200, 160, 40) gives 40
// and counts as neither.
Leaning leaning(const QImage& image) {
    Leaning l;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Mostly transparent pixels are left out, as their colour is hardly seen.
            if (qAlpha(c) < 128)
                continue;
            l.red += qRed(c) - qMax(qGreen(c), qBlue(c)) > 60;
            l.green += qGreen(c) - qMax(qRed(c), qBlue(c)) > 60;
        }
    return l;
}

} // namespace

TEST_F(TrayAndStatisticsTest, TrayPictureFollowsTheLinkState) {
    const QImage idle = trayPicture();
    form.Monitor->SetBanner(MonitorHost::Banner::Green, "Link UP to 10.9.8.7");
    const QImage up = trayPicture();
    form.Monitor->SetBanner(MonitorHost::Banner::Red, "Link DOWN to 10.9.8.7");
    const QImage down = trayPicture();
    form.Monitor->SetBanner(MonitorHost::Banner::Amber, "Link DEGRADED to 10.9.8.7: loss 9.0 %");
    const QImage degraded = trayPicture();
    form.Monitor->SetBanner(MonitorHost::Banner::White, "Idle");
    // White must bring back exactly the picture taken before any banner was set.
    EXPECT_EQ(trayPicture(), idle);
    EXPECT_NE(idle, up);
    EXPECT_NE(idle, down);
    EXPECT_NE(up, down);
    // A degraded main host: a picture of its own, the heartbeat on amber, not green.
    for (const QImage& other : {idle, up, down})
        EXPECT_NE(degraded, other);
    EXPECT_EQ(leaning(degraded).green, 0);
    // Read at a glance: red for down, green for up, neither for idle.
    const int pixels = 22 * 22;
    // Of 484 pixels, red needs at least 162 here, while green below needs just 25.
    EXPECT_GT(leaning(down).red, pixels / 3);
    EXPECT_EQ(leaning(down).green, 0);
    EXPECT_GT(leaning(up).green, pixels / 20);
    EXPECT_EQ(leaning(up).red, 0);
    EXPECT_EQ(leaning(idle).red + leaning(idle).green, 0);
}

TEST_F(TrayAndStatisticsTest, TrayCountsTheTargetsDownWhenExtraTargetsAreSet) {
    form.TrayIcon1->SetHint("Link UP to 10.9.8.7");
    form.Monitor->SetBanner(MonitorHost::Banner::Green, "Link UP to 10.9.8.7");
    const QImage up = trayPicture();
    const struct {
        MonitorHost::Banner banner;
        int extrasDown, extras;
        const char* added; // after the hint, "" for nothing
        bool badge;
    } cases[] = {
        {MonitorHost::Banner::Green, 0, 0, "", false}, // the main host alone: as designed
        {MonitorHost::Banner::Green, 0, 4, "\nall 5 targets up", false},
        {MonitorHost::Banner::Green, 2, 4, "\n2 of 5 targets down", true},
        {MonitorHost::Banner::Red, 2, 4, "\n3 of 5 targets down", true},
        {MonitorHost::Banner::White, 2, 4, "\n2 of 5 targets down", true}, // the first check
        {MonitorHost::Banner::White, 0, 0, "", false}, // no session: nothing is watched
    };
    // The total is the extras plus the main host, which counts as down on Red alone: 2 of 4 extras
    // down gives "2 of 5" on Green or White and "3 of 5" on Red.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        form.Monitor->SetBanner(c.banner, "x");
        form.Monitor->SetExtraTargets(c.extrasDown, c.extras);
        EXPECT_EQ(form.TrayIcon1->NotifyData().Tip, "Link UP to 10.9.8.7" + QString(c.added));
        const QImage picture = trayPicture();
        // Clearing the extras under the same banner gives the plain picture to compare with, so a
        // difference can come from the badge alone.
        form.Monitor->SetExtraTargets(0, 0);
        EXPECT_EQ(picture != trayPicture(), c.badge); // the badge is all that differs
    }
    form.Monitor->SetBanner(MonitorHost::Banner::Green, "x");
    EXPECT_EQ(trayPicture(), up);
}

TEST_F(TrayAndStatisticsTest, TrayMenuShowsHidesMutesAndExitsWithThePassword) {
    EXPECT_EQ(menuTexts(), (QStringList{"Hide", "Statistics", "Mute", "Exit"}));

    menuAction("Hide")->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(menuTexts(), (QStringList{"Show", "Statistics", "Mute", "Exit"}));
    menuAction("Show")->trigger();
    EXPECT_TRUE(form.isVisible());

    QAction* mute = menuAction("Mute");
    ASSERT_TRUE(mute->isCheckable());
    mute->trigger();
    EXPECT_TRUE(form.chbox_mute->isChecked());
    form.chbox_mute->setChecked(false);
    // Called for its refresh, not its result: the entry takes up the checkbox's state when the
    // menu opens. The mute pointer is used across refreshes, so the menu has to keep its actions.
    menuTexts();
    EXPECT_FALSE(mute->isChecked());

    QAction* statistics = menuAction("Statistics");
    statistics->trigger();
    ASSERT_NE(form.Statistics, nullptr);
    EXPECT_TRUE(form.Statistics->isVisible());
    form.Statistics->hide();

    // Exit from the tray, the window hidden: the password is asked; cancelled, all stays.
    menuAction("Hide")->trigger();
    QStringList prompts;
    PromptAutomation::setObserver([&](const PromptDialog& p) { prompts << p.label->text(); });
    // Queued before Exit is triggered, because the prompt is shown and answered within that call.
    PromptAutomation::queueCancel();
    menuAction("Exit")->trigger();
    EXPECT_EQ(prompts, QStringList{QString::fromLatin1(SettingsTexts::kExitPrompt)});
    EXPECT_FALSE(form.Ending());
}

TEST_F(TrayAndStatisticsTest, FailedAlertAndUplinkGoFirstTheHintGivingWay) {
    AlertOutcome failed;
    failed.recipient = "359881234567";
    failed.reason = "10061";
    const QString down = "16-12-26 07:42:55 Link DOWN to 10.231.100.200"; // 45 characters
    const QString shortDown = "Link DOWN to 10.2.3.4";
    const struct {
        QString hint;
        bool failed, uplinkDown;
        int extrasDown, extras;
        QString tip;
    } cases[] = {
        // Both fit: the note, then the count.
        {shortDown, true, false, 1, 2, shortDown + "\nLast SMS alert failed\n1 of 3 targets down"},
        // 45 + 22 pass 63: the hint is cut, the note goes whole and the count gives way.
        {down, true, false, 1, 2, down.left(38) + "...\nLast SMS alert failed"},
        {down, false, true, 0, 0, down + "\nUplink DOWN"},
        {down, true, true, 0, 0,
         down.left(63 - 12 - 22 - 3) + "...\nUplink DOWN\nLast SMS alert failed"},
        {shortDown, true, true, 0, 2, shortDown + "\nUplink DOWN\nLast SMS alert failed"},
        // Nothing to put first: the hint as set, then what fits.
        {down, false, false, 1, 2, down + "\n1/3 down"},
    };
    // Tips are held to 63 characters. With the 45-character hint and the 22 of the failure note,
    // line break included, 63 - 22 - 3 leaves 38 for the hint before its dots. In the first row 21
    // + 22 + 20 is exactly 63, so nothing is cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        form.Monitor->SetBanner(MonitorHost::Banner::Green, "x");
        form.Monitor->SetExtraTargets(c.extrasDown, c.extras);
        form.TrayIcon1->SetHint(c.hint);
        form.TrayIcon1->SetHintUplinkDown(c.uplinkDown);
        // Reported after the hint is set. Rows without a failure follow rows with one and expect
        // no note, so the next row's setup has to clear it.
        if (c.failed)
            form.Notices->MessageResult(failed);
        const QString tip = form.TrayIcon1->NotifyData().Tip;
        EXPECT_EQ(tip, c.tip);
        EXPECT_LE(tip.size(), 63);
        // The uplink note is taken back by hand, so that it does not reach the next row.
        form.TrayIcon1->SetHintUplinkDown(false);
    }
    form.Monitor->SetExtraTargets(0, 0);
}

TEST_F(TrayAndStatisticsTest, LeftClickOnTheIconShowsOrHidesTheWindow) {
    ASSERT_TRUE(form.isVisible());
    form.TrayIcon1->TrayWndProc(TrayShell::LButtonUp);
    EXPECT_FALSE(form.isVisible());
    // The same message again: visibility decides whether a click hides or shows.
    form.TrayIcon1->TrayWndProc(TrayShell::LButtonUp);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TrayAndStatisticsTest, EscClosesTheStatistics) {
    form.ShowStatistics();
    ASSERT_NE(form.Statistics, nullptr);
    ASSERT_TRUE(form.Statistics->isVisible());
    // Qt delivers shortcuts to the active window, so Esc may need this one to be active.
    QApplication::setActiveWindow(form.Statistics);
    QTest::keyClick(form.Statistics, Qt::Key_Escape);
    EXPECT_FALSE(form.Statistics->isVisible());
}

TEST_F(TrayAndStatisticsTest, StatisticsOwnedByTheWindowAboveItAndOnTheScreen) {
    form.chb_StayOnTop->setChecked(true);
    form.ApplyStayOnTop();
    ASSERT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.move(460, 255);
    form.ShowStatistics();
    StatisticsWindow* s = form.Statistics;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parentWidget(), &form);
    EXPECT_TRUE(s->isWindow());
    EXPECT_TRUE(s->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The available area leaves out panels and taskbars, and frameGeometry includes the title bar
    // and borders, so the whole frame has to fit.
    const QRect area = form.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(s->frameGeometry()))
        << "area " << area.width() << "x" << area.height() << ", window at " << s->x() << ","
        << s->y() << " " << s->frameGeometry().width() << "x" << s->frameGeometry().height();

    // "Stay on Top" off: the open window follows its owner down.
    form.chb_StayOnTop->setChecked(false);
    // Qt hides a widget when its window flags change, so an open Statistics window must be shown
    // again afterwards.
    form.ApplyStayOnTop();
    EXPECT_FALSE(s->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(s->isVisible());

    // Moved off the screen by the user, it comes back inside when opened again.
    s->hide();
    // Leaves about ten pixels of the window inside the bottom right corner. The check below uses
    // the same pointer, so reopening must reuse this window and move it.
    s->move(area.right() - 10, area.bottom() - 10);
    form.ShowStatistics();
    EXPECT_TRUE(area.contains(s->frameGeometry()));
}
