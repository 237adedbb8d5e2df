// The main window as a user sees it: every text it can show fits its control in the font the
// window really draws with, no control covers another by accident, and the starting state.
#include "app/Form1.h"
#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TGroupBox.h"
#include "app/TLabel.h"
#include "app/TLogView.h"
#include "app/TMemo.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "monitor/MonitorSession.h"
#include "monitor/MonitorSettings.h"
#include "monitor/MonitorTexts.h"
#include "platform/Timestamp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

// gtest finds PrintTo through the namespace of its argument, so it has to sit where QString does;
// the macros expand to nothing unless Qt itself was built inside a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Keeps failure messages short: a 100 by 20 control at 8,16 reads "8,16 100x20".
std::string str(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Gives an empty string for controls without a caption, such as edits and lists; failure messages
// then show only their rectangle.
QString caption(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return {};
}

// The room a control gives its text, as its style lays it out.
QRect textRoom(const QWidget* w, const QString& text) {
    // A title starts some way in from the left, and the same distance is kept free on the right: a
    // frame 200 wide with its title 8 in leaves 192.
    if (auto* g = qobject_cast<const TGroupBox*>(w))
        return g->frameRect().adjusted(0, 0, -g->titleRect().left(), 0);
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = text;
        // The style is asked for the part left to the text, which for check boxes and radio
        // buttons excludes the indicator.
        QStyle::SubElement room = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(w))
            room = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(w))
            room = QStyle::SE_RadioButtonContents;
        else if (auto* p = qobject_cast<const QPushButton*>(w); p && p->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        // An auto-default push button may lose some room to the frame its style reserves, which is
        // why that feature is set in the option by hand; initFrom() fills in only what every
        // widget has.
        return w->style()->subElementRect(room, &option, w);
    }
    return w->contentsRect();
}

// Every text the control can show: its caption now, then any it takes later.
struct Shown {
    const char* name;
    QWidget* control;
    QStringList texts;
};

// The first text in each entry must be the one the control shows at the start, because
// EveryTextFitsItsControl compares it with the caption. A new caption set at run time needs adding
// here to be measured.
QList<Shown> everyText(TForm1& f) {
    // Four octets of three digits make the longest dotted address, so the status lines are
    // measured at their worst.
    const QString widestAddress = QStringLiteral("255.255.255.255");
    return {
        {"Label1",
         f.Label1,
         {"Idle", MonitorTexts::LineMonitoring,
          Timestamp::line(MonitorTexts::LinkDown + widestAddress),
          Timestamp::line(MonitorTexts::LinkUp + widestAddress)}},
        {"btn_view", f.btn_view, {"Log File", "Monitor"}},
        {"btn_set", f.btn_set, {"Settings"}},
        {"chbox_mute", f.chbox_mute, {"Mute"}},
        {"GBset", f.GBset, {"Ping Settings"}},
        {"GroupBox1", f.GroupBox1, {"SMS Alert"}},
        {"rg_sound", f.rg_sound, {"Sound Alert"}},
        {"PC Speaker", f.rg_sound->button(0), {"PC Speaker"}},
        {"Sound Card", f.rg_sound->button(1), {"Sound Card"}},
        {"No Sound", f.rg_sound->button(2), {"No Sound"}},
        {"chb_loadOS", f.chb_loadOS, {"Load with OS"}},
        {"chb_autostart", f.chb_autostart, {"Auto start"}},
        {"chb_StayOnTop", f.chb_StayOnTop, {"Stay on Top"}},
        {"Label13", f.Label13, {"Password"}},
        {"BstartStop", f.BstartStop, {"Start", "Stop"}},
        {"btn_save", f.btn_save, {"Save"}},
        {"btn_exit", f.btn_exit, {"Exit Program"}},
        {"Label2", f.Label2, {"Host"}},
        {"Label3", f.Label3, {"Interval (sec)"}},
        {"Label4", f.Label4, {"TimeOut (sec)"}},
        {"Label5", f.Label5, {"TTL"}},
        {"Label6", f.Label6, {"Length"}},
        {"Label7", f.Label7, {"Host"}},
        {"Label8", f.Label8, {"Port"}},
        {"Label9", f.Label9, {"From :"}},
        {"Label10", f.Label10, {"Text :"}},
        {"Label11", f.Label11, {"Send SMS to : "}},
        {"btn_add", f.btn_add, {"Add"}},
        {"btn_change", f.btn_change, {"Change"}},
        {"btn_del", f.btn_del, {"Delete"}},
        {"btn_sms2email", f.btn_sms2email, {"Activate"}},
        {"Label12", f.Label12, {"SMS Delay (sec)"}},
    };
}

// A shown window with its settings panel open where the password puts it.
class ShownForm : public ::testing::Test {
protected:
    // The panel starts hidden, so it is opened here for the tests that measure or compare what
    // lies on it.
    void SetUp() override {
        f.show();
        f.Panel1->move(40, 60);
        f.Panel1->show();
    }
    TForm1 f;
};

} // namespace

TEST(Form1, WindowIsFixedWithMinimizeButNoMaximize) {
    TForm1 f;
    EXPECT_EQ(f.windowTitle(), "Netvigil");
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(f.minimumSize(), QSize(592, 384));
    EXPECT_EQ(f.maximumSize(), QSize(592, 384));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Before any ping the link counts as up and no check is under way.
    EXPECT_TRUE(f.Session->Monitor().LinkUp());
    EXPECT_FALSE(f.Session->Monitor().FirstCheck());
    EXPECT_FALSE(f.Session->Monitor().PingBusy());
    EXPECT_TRUE(f.Session->Alert().SmsList().isEmpty());
}

TEST(Form1, StartsIdleWithThePanelAndTheViewerHidden) {
    TForm1 f;
    f.show();
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.Memo1),
                       static_cast<QWidget*>(f.btn_view), static_cast<QWidget*>(f.btn_set),
                       static_cast<QWidget*>(f.chbox_mute)})
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    EXPECT_FALSE(f.Panel1->isVisible());
    EXPECT_FALSE(f.Memo2->isVisible());
    EXPECT_EQ(f.Memo2->lines(), QStringList{"Memo2"});
    EXPECT_EQ(f.Memo1->lineCount(), 0);
    EXPECT_EQ(f.Label1->Color(), QColor(Qt::white));
    EXPECT_EQ(f.btn_setClose->text(), "r");
    EXPECT_EQ(f.rg_sound->ItemIndex(), 0);
    EXPECT_FALSE(f.chbox_mute->isChecked());
    EXPECT_EQ(f.chLstBox_gsm->count(), 0);
    EXPECT_TRUE(f.Memo1->isReadOnly());
    // The viewer is an item view and has no read-only flag, so having no edit triggers is what
    // keeps its lines from being edited.
    EXPECT_EQ(f.Memo2->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (TSpinEdit* s : {f.SEint, f.SEto, f.SEttl, f.SElen, f.spe_delay})
        EXPECT_FALSE(s->text().isEmpty());
    EXPECT_EQ(f.SEint->text(), "60");
    EXPECT_EQ(f.SEto->text(), "2");
    EXPECT_EQ(f.SEttl->text(), "128");
    EXPECT_EQ(f.SElen->text(), "64");
    EXPECT_EQ(f.spe_delay->text(), "60");
}

// The window names its faces; a missing font would make it depend on a substitute again.
TEST(Form1, DrawsWithTheFontsItNames) {
    TForm1 f;
    // QFontInfo reports the font really in use, whereas font().family() would repeat the requested
    // name even when another face had been substituted.
    EXPECT_EQ(QFontInfo(f.font()).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(f.Label13->font()).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(f.Label1->font()).family(), "Liberation Sans");
    EXPECT_TRUE(QFontInfo(f.Label1->font()).bold());
    EXPECT_EQ(QFontInfo(f.Memo1->font()).family(), "Liberation Mono");
    EXPECT_EQ(QFontInfo(f.Memo2->font()).family(), "Liberation Mono");
}

// Widths and heights are measured with each control's own font, and every text is checked, not
// just the current one, so a later caption such as "Stop" or a long status line cannot be cut off
// unnoticed.
TEST_F(ShownForm, EveryTextFitsItsControl) {
    for (const Shown& s : everyText(f)) {
        SCOPED_TRACE(s.name);
        ASSERT_NE(s.control, nullptr);
        // Ties the table to the window: a caption changed in one place only fails here.
        EXPECT_EQ(caption(s.control), s.texts.first());
        const QFontMetrics fm(s.control->font());
        for (const QString& text : s.texts) {
            const QRect room = textRoom(s.control, text);
            EXPECT_LE(fm.horizontalAdvance(text), room.width()) << text.toStdString();
            EXPECT_LE(fm.height(), room.height()) << text.toStdString();
        }
    }
}

// Siblings overlap only where one is laid over another on purpose: the viewer and the panel
// over the event list, the panel over the viewer.
TEST_F(ShownForm, NoControlCoversAnother) {
    const QList<QPair<const QWidget*, const QWidget*>> overlays = {
        {f.Memo2, f.Memo1}, {f.Panel1, f.Memo1}, {f.Panel1, f.Memo2}};
    // The viewer too, where it is laid when shown.
    f.Memo2->setGeometry(f.Memo1->geometry());
    f.Memo2->show();
    // A pair may come up in either order, so both are looked up.
    const auto laidOver = [&](const QWidget* a, const QWidget* b) {
        return overlays.contains({a, b}) || overlays.contains({b, a});
    };
    // Only direct children of one parent are compared, since geometry() is relative to the parent
    // and rectangles from different parents would not share an origin.
    for (QWidget* parent : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.Panel1),
                            static_cast<QWidget*>(f.GBset), static_cast<QWidget*>(f.GroupBox1),
                            static_cast<QWidget*>(f.rg_sound)}) {
        QList<QWidget*> kids = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Windows of its own (the tray menu, the Statistics) are no controls on the window.
        kids.removeIf([](const QWidget* w) { return w->isWindow(); });
        // Starting j after i visits each pair once: four children give six comparisons.
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (!laidOver(kids[i], kids[j])) {
                    // Controls that merely touch along an edge do not intersect and are allowed.
                    EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                        << caption(kids[i]).toStdString() << " " << str(kids[i]->geometry())
                        << " / " << caption(kids[j]).toStdString() << " "
                        << str(kids[j]->geometry());
                }
    }
}

// Each control of a group lies inside the frame, clear of its line and of the title.
TEST_F(ShownForm, GroupedControlsLieInsideTheirFrames) {
    for (const QGroupBox* box : {f.GBset, f.GroupBox1, static_cast<QGroupBox*>(f.rg_sound)}) {
        auto* group = qobject_cast<const TGroupBox*>(box);
        ASSERT_NE(group, nullptr);
        SCOPED_TRACE(group->title().toStdString());
        // The top line of the frame runs through the middle of the title: a font 15 high puts it
        // at 7.
        EXPECT_EQ(group->frameRect().top(), QFontMetrics(group->font()).height() / 2);
        // Two pixels are taken off each side to stay clear of the frame line; a control may reach
        // the edge of what remains.
        const QRect inside = group->frameRect().adjusted(2, 2, -2, -2);
        for (const QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(inside.contains(w->geometry()))
                << caption(w).toStdString() << " " << str(w->geometry());
            EXPECT_FALSE(w->geometry().intersects(group->titleRect()))
                << caption(w).toStdString() << " " << str(w->geometry());
        }
    }
}

// These limits also decide what the fields fall back to, as a text that is no number reads as the
// minimum.
TEST(Form1, SpinEditRangesAndSteps) {
    TForm1 f;
    const struct {
        const char* name;
        TSpinEdit* edit;
        int min, max, step;
    } spins[] = {
        {"SEint", f.SEint, 1, 3600, 1},          {"SEto", f.SEto, 1, 20, 1},
        {"SEttl", f.SEttl, 1, 255, 1},           {"SElen", f.SElen, 32, 8192, 32},
        {"spe_delay", f.spe_delay, 10, 3600, 1},
    };
    for (const auto& s : spins) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.edit->MinValue(), s.min);
        EXPECT_EQ(s.edit->MaxValue(), s.max);
        EXPECT_EQ(s.edit->Increment(), s.step);
    }
}

// Reading never clamps: 9000 comes back as it is although the maximum is 8192. The minimum stands
// in only where the whole text is not an integer, so "12abc" gives 32 and not 12.
TEST(TSpinEdit, ValueIsTheIntegerInTheTextOrTheMinimum) {
    TSpinEdit e;
    e.setMinValue(32);
    e.setMaxValue(8192);
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"64", 64},  {"9000", 9000}, // out of range is read as written
        {"-5", -5},  {" 100 ", 100},      {"", 32}, {"abc", 32}, {"12abc", 32},
        {"1.5", 32}, {"99999999999", 32}, // beyond 32 bits
    };
    for (const auto& c : cases) {
        e.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.text)); // the text keeps any string
        EXPECT_EQ(e.value(), c.value) << c.text;
    }
}

// Unlike reading, setting and stepping clamp to the range, and one step counts as one increment.
TEST(TSpinEdit, SettingAndSteppingStayInRange) {
    TSpinEdit e;
    e.setMinValue(32);
    e.setMaxValue(8192);
    e.setIncrement(32);
    e.setValue(10000);
    EXPECT_EQ(e.text(), "8192");
    e.setValue(64);
    e.stepBy(1);
    EXPECT_EQ(e.value(), 96);
    // Ten steps of 32 from 96 would reach -224, so the value stops at 32.
    e.stepBy(-10);
    EXPECT_EQ(e.value(), 32);
    e.setText("junk");
    e.stepBy(1); // from the minimum, as the value of a non-number is
    EXPECT_EQ(e.value(), 64);
}

// A user types into the field and then leaves it for the next one.
TEST(TSpinEdit, LeavingTheFieldClampsItsText) {
    QWidget window;
    auto* spin = new TSpinEdit(&window);
    spin->setMinValue(1);
    spin->setMaxValue(3600);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    // A widget has focus only while its window is active, so hasFocus() below would fail without
    // this.
    QApplication::setActiveWindow(&window);
    const struct {
        const char* typed;
        const char* left;
    } cases[] = {
        {"9x9", "1"}, {"abc", "1"},      {"", "1"},        {"-5", "1"},
        {"0", "1"},   {"99999", "3600"}, {" 120 ", "120"}, {"60", "60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous round ended with the focus on the other field, so it is brought back each
        // time.
        spin->setFocus();
        ASSERT_TRUE(spin->hasFocus());
        spin->setText({});
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        // Nothing is corrected while typing, or a user could not pass through a value that is out
        // of range for the moment.
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));
        // Losing the focus is what triggers the correction: "99999" becomes 3600, " 120 " loses
        // its spaces, and text that is no number turns into the minimum.
        next->setFocus();
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.left));
    }
}

// The step is taken from the value as read and the result is clamped afterwards. "9x9" reads as 10
// and goes to 11; 5000 goes to 4999 and then to 3600, where clamping first would have given 3599.
TEST(TSpinEdit, SpinningANonNumberStartsFromTheMinimumAndClampsTheText) {
    TSpinEdit e;
    e.setMinValue(10);
    e.setMaxValue(3600);
    e.setText("9x9");
    e.stepBy(1);
    EXPECT_EQ(e.text(), "11");
    e.setText("5000");
    e.stepBy(-1);
    EXPECT_EQ(e.text(), "3600");
}

TEST(TCheckListBox, ItemsCarryCheckMarks) {
    TCheckListBox box;
    // addItem() returns the index of the new item, which the later calls use.
    EXPECT_EQ(box.addItem("35988111"), 0);
    EXPECT_EQ(box.addItem("35988222"), 1);
    box.setChecked(1, true);
    EXPECT_FALSE(box.checked(0));
    EXPECT_TRUE(box.checked(1));
    box.setItemText(0, "35988333");
    // Removing the checked second item must leave the renamed first one in place.
    box.deleteItem(1);
    EXPECT_EQ(box.items(), QStringList{"35988333"});
    EXPECT_FALSE(box.checked(5)); // out of range reads as unchecked
}

TEST(TRadioGroup, ItemIndexMayBeNone) {
    TRadioGroup g("Sound Alert");
    g.setItems({"a", "b"});
    // Filling the group selects nothing, so -1 is a normal state that callers have to expect.
    EXPECT_EQ(g.ItemIndex(), -1);
    g.setItemIndex(1);
    EXPECT_EQ(g.ItemIndex(), 1);
    // Setting -1 has to clear the choice again, which a user cannot do by clicking exclusive radio
    // buttons.
    g.setItemIndex(-1);
    EXPECT_EQ(g.ItemIndex(), -1);
}

// The monitor works by its own values: every control writes its value there as it changes (as
// the control reads it: unclamped, a spin edit's text that is no number as its minimum), and
// the mute the monitor clears at an outage shows on the check box and the tray's menu.
TEST(Form1, TheControlsWriteTheMonitorsValuesAndShowTheMuteItClears) {
    TForm1 f;
    MonitorSettings& m = f.Session->Settings();
    EXPECT_EQ(m.interval(), 60);
    EXPECT_EQ(m.timeout(), 2);
    EXPECT_EQ(m.ttl(), 128);
    EXPECT_EQ(m.length(), 64);
    EXPECT_EQ(m.smsDelay(), 60);
    EXPECT_EQ(m.sound(), 0);
    EXPECT_FALSE(m.mute());

    struct Row {
        TSpinEdit* edit;
        QString text;
        int (MonitorSettings::*read)() const;
        int expected;
    };
    const Row rows[] = {
        {f.SEint, "5000", &MonitorSettings::interval, 5000}, // above the range, as typed
        {f.SEint, " 7 ", &MonitorSettings::interval, 7},
        {f.SEto, "x", &MonitorSettings::timeout, 1}, // no number: the minimum
        {f.SEttl, "-3", &MonitorSettings::ttl, -3},
        {f.SElen, "", &MonitorSettings::length, 32},
        {f.spe_delay, "15", &MonitorSettings::smsDelay, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        row.edit->setText(row.text);
        EXPECT_EQ((m.*row.read)(), row.expected);
    }
    f.SEto->setMinValue(3); // "x" now reads as 3
    EXPECT_EQ(m.timeout(), 3);

    f.EipAdr->setText("10.1.2.3");
    EXPECT_EQ(m.address(), "10.1.2.3");
    f.rg_sound->setItemIndex(1);
    EXPECT_EQ(m.sound(), 1);
    f.rg_sound->setItemIndex(-1);
    EXPECT_EQ(m.sound(), -1);

    f.chbox_mute->setChecked(true);
    EXPECT_TRUE(m.mute());
    ASSERT_NE(f.TrayMute, nullptr);
    EXPECT_TRUE(f.TrayMute->isChecked());
    m.setMute(false); // as the monitor does at an outage
    EXPECT_FALSE(f.chbox_mute->isChecked());
    EXPECT_FALSE(f.TrayMute->isChecked());
    EXPECT_EQ(f.SEto->text(), "x"); // a control the monitor did not change stays as typed
}
