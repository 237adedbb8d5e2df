#include "tray/AppIcon.h"
#include "tray/EOutOfResources.h"
#include "tray/QtTrayShell.h"
#include "tray/TTrayIcon.h"
#include "tray/TrayShell.h"
#include "tray/TrayStateIcon.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Records every call the component makes to the notification area.
class RecordingShell : public TrayShell {
public:
    explicit RecordingShell(QStringList& calls, bool available = true)
        : Calls(calls), IsAvailable(available) {}
    bool RefuseAdd = false;

    bool Available() const override { return IsAvailable; }
    bool Add(const TrayNotifyData& d) override {
        // Logged before the answer is given, so a refused add shows up in Calls too.
        Calls << "add:" + Describe(d);
        return !RefuseAdd;
    }
    bool Modify(const TrayNotifyData& d) override {
        Calls << "modify:" + Describe(d);
        return true;
    }
    bool Delete(const TrayNotifyData&) override {
        Calls << "delete";
        return true;
    }

private:
    static QString Describe(const TrayNotifyData& d) { return d.HasTip ? d.Tip : "<no tip>"; }
    // The list is the fixture's and outlives the shell, so a test can read it after the component
    // and its shell are gone.
    QStringList& Calls;
    bool IsAvailable;
};

QIcon RedIcon() {
    QPixmap p(16, 16);
    p.fill(Qt::red);
    return QIcon(p);
}

class TrayIconTest : public ::testing::Test {
protected:
    // Tray is declared after Window and Calls and so destroyed before them, which it needs because
    // it works with both.
    QWidget Window;
    QStringList Calls;
    // Not owned: the shell belongs to Tray, and this pointer dangles once Tray is reset.
    RecordingShell* Shell = nullptr;
    std::unique_ptr<TTrayIcon> Tray;

    void Make(bool available = true) {
        auto shell = std::make_unique<RecordingShell>(Calls, available);
        Shell = shell.get();
        Tray = std::make_unique<TTrayIcon>(&Window, std::move(shell));
    }
    // As the main window stores it: Active, Hint, SeparateIcon, in that order.
    void MakeAsStored() {
        Make();
        Tray->SetActive(true);
        Tray->SetHint("Idle");
        Tray->SetSeparateIcon(true);
    }
    void SetUp() override {
        QApplication::setWindowIcon(RedIcon());
        Window.show();
    }
    void TearDown() override {
        Tray.reset();
        QApplication::setWindowIcon(QIcon());
    }
};

TEST_F(TrayIconTest, StoredValuesAddTheIconWithIdleTooltip) {
    MakeAsStored();
    // The hint's modify comes before there is an icon; the add follows only when SeparateIcon is
    // set, and so already carries the tooltip.
    EXPECT_EQ(Calls, QStringList({"delete", "modify:Idle", "add:Idle"}));
    EXPECT_TRUE(Tray->IconShown());
    EXPECT_EQ(Tray->NotifyData().Icon.cacheKey(), Tray->Icon().cacheKey());
}

TEST_F(TrayIconTest, TooltipAtCreationIsTheApplicationTitle) {
    Make();
    EXPECT_TRUE(Tray->NotifyData().HasTip);
    EXPECT_EQ(Tray->NotifyData().Tip, QCoreApplication::applicationName());
    // The title goes into the tooltip alone; Hint() stays empty until a hint is set.
    EXPECT_TRUE(Tray->Hint().isEmpty());
}

TEST_F(TrayIconTest, HintKeepsSixtyThreeCharactersInTheTooltip) {
    MakeAsStored();
    Calls.clear();
    const QString seventy = QString("0123456789").repeated(7);
    Tray->SetHint(seventy);
    // Only the tooltip is cut, from 70 to 63 characters; Hint() gives back the whole text.
    EXPECT_EQ(Tray->Hint(), seventy);
    EXPECT_EQ(Tray->NotifyData().Tip, seventy.left(63));
    EXPECT_EQ(Calls, QStringList{"modify:" + seventy.left(63)});
}

TEST_F(TrayIconTest, FiguresFollowTheHintOnlyWhereTheyFit) {
    MakeAsStored();
    const QString down = "16-12-26 07:42:55 Link DOWN to 192.168.100.200"; // 46 characters
    const QStringList figures = {" | 23 ms", ", 1h loss 12.5%"};
    struct Case {
        QString hint;
        QString tip;
    };
    // Figures are added one after the other while the total stays within 63. The first case comes
    // to 18 + 8 + 15 = 41. After 46 characters the first figure gives 54 and the second would give
    // 69, so it is dropped whole. After 60 even the first would give 68.
    const Case cases[] = {
        {"Link UP to 1.2.3.4", "Link UP to 1.2.3.4 | 23 ms, 1h loss 12.5%"},
        {down, down + " | 23 ms"}, // the loss would pass 63
        {QString(60, 'x'), QString(60, 'x')},
        {QString(70, 'y'), QString(63, 'y')},
    };
    for (const Case& c : cases) {
        Tray->SetHintFigures({});
        Tray->SetHint(c.hint);
        Tray->SetHintFigures(figures);
        EXPECT_EQ(Tray->Hint(), c.hint);
        EXPECT_EQ(Tray->NotifyData().Tip, c.tip);
        EXPECT_LE(Tray->NotifyData().Tip.size(), 63);
    }
    Calls.clear();
    Tray->SetHintFigures(figures); // unchanged: no call
    EXPECT_TRUE(Calls.isEmpty());
    Tray->SetHintFigures({});
    EXPECT_EQ(Tray->NotifyData().Tip, QString(63, 'y'));
}

TEST_F(TrayIconTest, NoteFollowsTheHintWholeTheHintGivingWayUntilItIsSetAgain) {
    MakeAsStored();
    const QString note = "\nLast SMS alert failed";                       // 22 characters
    const QString down = "16-12-26 07:42:55 Link DOWN to 10.231.100.200"; // 45 characters
    struct Case {
        QString hint;
        QStringList figures;
        QString tip;
    };
    const Case cases[] = {
        {"Link DOWN to 1.2.3.4", {}, "Link DOWN to 1.2.3.4" + note},
        {"Link DOWN to 1.2.3.4", {" | lost"}, "Link DOWN to 1.2.3.4" + note + " | lost"},
        // 45 + 22 pass 63: the note goes whole, the hint is cut to make room, no figure follows.
        {down, {}, down.left(38) + "..." + note},
        {down, {" | lost"}, down.left(38) + "..." + note},
        {QString(70, 'y'), {}, QString(38, 'y') + "..." + note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint.toStdString());
        Tray->SetHintFigures(c.figures);
        Tray->SetHint(c.hint);
        Tray->SetHintNote(note);
        EXPECT_EQ(Tray->Hint(), c.hint);
        EXPECT_EQ(Tray->NotifyData().Tip, c.tip);
        // The next link change sets the tooltip anew, without the note.
        Tray->SetHint(c.hint);
        EXPECT_TRUE(Tray->HintNote().isEmpty());
        EXPECT_FALSE(Tray->NotifyData().Tip.contains(note));
        EXPECT_TRUE(c.hint.startsWith(Tray->NotifyData().Tip.left(c.hint.size())));
    }
}

TEST_F(TrayIconTest, TheCountOfTargetsDownFollowsTheHintInTheWordingThatFits) {
    MakeAsStored();
    const QString down = "16-12-26 07:42:55 Link DOWN to 192.168.100.200"; // 46 characters
    const QString up = "16-12-26 07:42:55 Link UP to 10.0.0.1";            // 37 characters
    struct Case {
        QString hint;
        int down, total;
        QStringList figures;
        QString tip;
    };
    // The long wording is preferred: 37 + 20 = 57 fits, while 46 + 20 = 66 does not, so "1/3 down"
    // is used, at 46 + 9 = 55. "all 100 targets up" would come to 65, hence "0/100 down" at 57.
    // After 60 characters even the short wording fails, at 69. A total of 0 or 1 gives no count.
    const Case cases[] = {
        {up, 0, 0, {}, up}, // no extra target: as before
        {up, 0, 1, {}, up}, // the main host alone
        {up, 2, 5, {}, up + "\n2 of 5 targets down"},
        {up, 0, 5, {}, up + "\nall 5 targets up"},
        {down, 1, 3, {}, down + "\n1/3 down"},       // the long wording would pass 63
        {down, 0, 100, {}, down + "\n0/100 down"},   // all up, short
        {down, 12, 100, {}, down + "\n12/100 down"}, // still fits
        {"Link UP to 10.0.0.1",
         2,
         5,
         {" | lost"},
         "Link UP to 10.0.0.1\n2 of 5 targets down | lost"}, // before the figures
        {QString(60, 'x'), 2, 5, {}, QString(60, 'x')},      // no room at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        Tray->SetHintFigures(c.figures);
        Tray->SetHint(c.hint);
        Tray->SetHintTargets(c.down, c.total);
        EXPECT_EQ(Tray->Hint(), c.hint);
        EXPECT_EQ(Tray->NotifyData().Tip, c.tip);
        EXPECT_LE(Tray->NotifyData().Tip.size(), 63);
        // The next link change keeps the count.
        Tray->SetHint(c.hint);
        // Unlike the note, which SetHint() drops, the count is put back behind the newly set hint.
        EXPECT_EQ(Tray->NotifyData().Tip, c.tip);
    }
}

TEST(TrayStateIcon, ABadgeCarriesTheCountInTheTopRightCorner) {
    for (const auto state : {TrayStateIcon::State::Up, TrayStateIcon::State::Down}) {
        const QImage plain = TrayStateIcon::Make(state).pixmap(32, 32).toImage();
        const QImage badged = TrayStateIcon::Make(state, 3).pixmap(32, 32).toImage();
        const QImage many = TrayStateIcon::Make(state, 42).pixmap(32, 32).toImage();
        ASSERT_EQ(badged.size(), QSize(32, 32));
        // The badge's red rim over the top right, white digits in its middle; the bottom left
        // untouched.
        const QColor rim = badged.pixelColor(24, 2);
        EXPECT_GT(rim.red(), 200);
        EXPECT_GT(badged.pixelColor(23, 9).lightness(), 0);
        EXPECT_NE(plain.pixelColor(23, 9), badged.pixelColor(23, 9));
        EXPECT_EQ(plain.pixelColor(6, 28), badged.pixelColor(6, 28));
        EXPECT_NE(badged, many); // "9+" is not "3"
    }
}

TEST_F(TrayIconTest, UnchangedHintMakesNoCallAndEmptyHintClearsTheTip) {
    MakeAsStored();
    Calls.clear();
    Tray->SetHint("Idle");
    EXPECT_TRUE(Calls.isEmpty());
    // An empty hint takes the tooltip away altogether; the application title shown at creation
    // does not return.
    Tray->SetHint("");
    EXPECT_EQ(Calls, QStringList{"modify:<no tip>"});
    EXPECT_FALSE(Tray->NotifyData().HasTip);
}

TEST_F(TrayIconTest, OwnIconIsIgnoredAnotherIsTaken) {
    MakeAsStored();
    Calls.clear();
    Tray->SetIcon(Tray->Icon());
    EXPECT_TRUE(Calls.isEmpty());
    // Looks like the application's icon but has a cacheKey of its own, so it counts as another
    // icon.
    const QIcon other = RedIcon();
    Tray->SetIcon(other);
    EXPECT_EQ(Calls, QStringList{"modify:Idle"});
    EXPECT_EQ(Tray->NotifyData().Icon.cacheKey(), other.cacheKey());
}

TEST_F(TrayIconTest, EachMouseMessageMapsOnItsOwn) {
    MakeAsStored();
    QSignalSpy clicks(Tray.get(), &TTrayIcon::OnClick);
    QSignalSpy doubles(Tray.get(), &TTrayIcon::OnDblClick);
    QSignalSpy rights(Tray.get(), &TTrayIcon::OnRightClick);
    // The shell's sequence around a double click, then a right click and a stray message.
    for (int m : {514, 515, 514, 517, 512})
        Shell->MouseMessage(m);
    // 514 came twice and gives a click each time, on both sides of 515's double click; 517 gives
    // the right click and 512 nothing.
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(doubles.count(), 1);
    ASSERT_EQ(rights.count(), 1);
    EXPECT_EQ(rights.at(0).at(1).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(rights.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers());
}

TEST_F(TrayIconTest, RightClickWithMenuButNoSeparateIconAndVisibleWindowShowsNoMenu) {
    Make();
    Tray->SetActive(true);
    QMenu menu;
    bool shown = false;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { shown = true; });
    Tray->SetPopupMenu(&menu);
    QSignalSpy rights(Tray.get(), &TTrayIcon::OnRightClick);
    Tray->TrayWndProc(517);
    EXPECT_FALSE(shown);
    // Only the menu is held back; the event is raised all the same.
    EXPECT_EQ(rights.count(), 1);
}

TEST_F(TrayIconTest, ActivatingWhileMinimizedWithSeparateIconShowsTheIcon) {
    Make();
    Tray->SetSeparateIcon(true); // not active yet: no add
    Window.showMinimized();
    EXPECT_FALSE(Tray->IconShown());
    // The window is already minimized, so the icon has to come from this call and not from a later
    // minimize.
    Tray->SetActive(true);
    EXPECT_TRUE(Tray->IconShown());
}

TEST_F(TrayIconTest, InactiveMinimizeKeepsTheWindowAndShowsNoIcon) {
    Make();
    QSignalSpy minimized(Tray.get(), &TTrayIcon::OnMinimize);
    Window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_FALSE(Tray->IconShown());
    // The event is raised even while inactive; hiding the window and adding the icon depend on
    // Active.
    EXPECT_EQ(minimized.count(), 1);
    EXPECT_TRUE(Calls.filter("add:").isEmpty());
}

TEST_F(TrayIconTest, MinimizeToTrayAndRestore) {
    Make();
    Tray->SetActive(true); // SeparateIcon false: the icon stands in for the taskbar button
    Calls.clear();
    QSignalSpy minimized(Tray.get(), &TTrayIcon::OnMinimize);
    QSignalSpy restored(Tray.get(), &TTrayIcon::OnRestore);

    Window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_TRUE(Tray->IconShown());
    EXPECT_EQ(minimized.count(), 1);

    TTrayIcon::RestoreApplication(&Window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_FALSE(Window.isMinimized());
    EXPECT_FALSE(Tray->IconShown());
    EXPECT_EQ(restored.count(), 1);
    // No hint was set, so the icon comes up with the application title.
    EXPECT_EQ(Calls, QStringList({"add:" + QCoreApplication::applicationName(), "delete"}));
}

TEST_F(TrayIconTest, RestoreOfAWindowThatIsNotMinimizedOnlyBringsItToFront) {
    MakeAsStored();
    QSignalSpy restored(Tray.get(), &TTrayIcon::OnRestore);
    TTrayIcon::RestoreApplication(&Window);
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(restored.count(), 0);
}

TEST_F(TrayIconTest, UnavailableTrayMakesNoCalls) {
    Make(false);
    Tray->SetActive(true);
    Tray->SetHint("Idle");
    Tray->SetSeparateIcon(true);
    Tray->SetIcon(RedIcon());
    Tray->SetHint(QString(70, u'x'));
    Window.showMinimized();
    QCoreApplication::processEvents();
    TTrayIcon::RestoreApplication(&Window);
    Tray->SetActive(false);
    // Destroyed here rather than in TearDown(), so that a call from the destructor would show in
    // the check.
    Tray.reset();
    EXPECT_TRUE(Calls.isEmpty()) << Calls.join(", ").toStdString();
}

// Hidden with no icon to bring it back, the window would be lost: it stays on the taskbar.
TEST_F(TrayIconTest, WithoutANotificationAreaMinimizeDoesNotHideTheWindow) {
    for (bool available : {false, true}) {
        SCOPED_TRACE(available);
        // The round before left the window minimized; it has to be normal again for the next
        // minimize to be a change.
        Window.showNormal();
        Calls.clear();
        Make(available);
        Tray->SetActive(true);
        Shell->RefuseAdd = true; // with a tray present, the add on minimize is refused
        QSignalSpy minimized(Tray.get(), &TTrayIcon::OnMinimize);
        Window.showMinimized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Window.isVisible());
        EXPECT_FALSE(Tray->IconShown());
        EXPECT_EQ(minimized.count(), available ? 0 : 1); // a refused add ends the handler
        // Make() builds the new component before it releases the old one, so without this two
        // would share the window for a moment.
        Tray.reset();
    }
}

TEST_F(TrayIconTest, RefusedAddRaisesAndTriesAgainNextTime) {
    Make();
    Shell->RefuseAdd = true;
    // Not active yet, so nothing is added, and the refusal is first met in SetActive().
    Tray->SetSeparateIcon(true);
    try {
        Tray->SetActive(true);
        FAIL() << "no exception";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Cannot create shell notification icon");
    }
    EXPECT_FALSE(Tray->IconShown());
    Shell->RefuseAdd = false;
    // The same value as before still leads to a new add. Active has survived the exception, since
    // an inactive component adds nothing.
    Tray->SetSeparateIcon(true);
    EXPECT_TRUE(Tray->IconShown());
}

// The desktop's notification area is missing offscreen: the program still runs.
TEST(QtTrayShell, WithoutASystemTrayTheComponentStillWorks) {
    QWidget window;
    TTrayIcon tray(&window);
    // Compared with Qt's own answer and not a fixed false, so the test also holds on a desktop
    // that has a tray.
    EXPECT_EQ(tray.TrayAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
    tray.SetActive(true);
    tray.SetHint("Idle");
    tray.SetSeparateIcon(true);
    EXPECT_EQ(tray.IconShown(), tray.TrayAvailable());
    tray.SetHint("Link UP to 127.0.0.1");
    EXPECT_EQ(tray.Hint(), "Link UP to 127.0.0.1");
}

} // namespace

TEST(AppIcon, TheProgramsOwnIconRenders) {
    const QIcon icon = AppIcon::Load();
    ASSERT_FALSE(icon.isNull());
    // An icon that is not null can still draw nothing, so the rendered pixels are checked as well.
    const QImage image = icon.pixmap(32, 32).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_GT(qAlpha(image.pixel(16, 16)), 0);
}
