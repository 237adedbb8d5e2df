#include "app/Form1.h"
#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TLabel.h"
#include "app/TLogView.h"
#include "app/TMemo.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString caption(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* s = qobject_cast<const TSpinEdit*>(w))
        return s->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

} // namespace

TEST(Form1, WindowIsFixedWithMinimizeButNoMaximize) {
    TForm1 f;
    EXPECT_EQ(f.windowTitle(), "Netvigil");
    EXPECT_EQ(f.minimumSize(), QSize(592, 384));
    EXPECT_EQ(f.maximumSize(), QSize(592, 384));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.LinkUp);
    EXPECT_FALSE(f.FirstCheck);
    EXPECT_FALSE(f.PingBusy);
    EXPECT_TRUE(f.SmsList.isEmpty());
}

TEST(Form1, ControlsMatchTheInventory) {
    TForm1 f;
    f.show();
    const struct {
        const char* name;
        QWidget* control;
        QWidget* parent;
        QRect bounds;
        const char* caption;
        bool visible;
    } controls[] = {
        {"Label1", f.Label1, &f, {6, 11, 411, 19}, "Idle", true},
        {"Memo1", f.Memo1, &f, {4, 42, 583, 339}, "", true},
        {"btn_view", f.btn_view, &f, {481, 8, 50, 25}, "Log File", true},
        {"btn_set", f.btn_set, &f, {535, 8, 50, 25}, "Settings", true},
        {"chbox_mute", f.chbox_mute, &f, {424, 12, 52, 17}, "Mute", true},
        {"Memo2", f.Memo2, &f, {24, 232, 185, 89}, "", false},
        {"Panel1", f.Panel1, &f, {80, 68, 489, 297}, "", false},
        {"GBset", f.GBset, f.Panel1, {12, 13, 338, 89}, "Ping Settings", false},
        {"GroupBox1", f.GroupBox1, f.Panel1, {13, 112, 365, 171}, "SMS Alert", false},
        {"rg_sound", f.rg_sound, f.Panel1, {359, 28, 115, 74}, "Sound Alert", false},
        {"chb_loadOS", f.chb_loadOS, f.Panel1, {388, 115, 86, 17}, "Load with OS", false},
        {"chb_autostart", f.chb_autostart, f.Panel1, {389, 135, 82, 17}, "Auto start", false},
        {"chb_StayOnTop", f.chb_StayOnTop, f.Panel1, {389, 155, 85, 17}, "Stay on Top", false},
        {"Label13", f.Label13, f.Panel1, {402, 180, 46, 13}, "Password", false},
        {"ed_pass", f.ed_pass, f.Panel1, {386, 198, 86, 21}, "", false},
        {"BstartStop", f.BstartStop, f.Panel1, {387, 228, 40, 25}, "Start", false},
        {"btn_save", f.btn_save, f.Panel1, {434, 228, 40, 25}, "Save", false},
        {"btn_exit", f.btn_exit, f.Panel1, {387, 258, 89, 25}, "Exit Program", false},
        {"btn_setClose", f.btn_setClose, f.Panel1, {465, 7, 16, 16}, "r", false},
        {"Label2", f.Label2, f.GBset, {120, 22, 22, 13}, "Host", false},
        {"EipAdr", f.EipAdr, f.GBset, {14, 18, 101, 21}, "", false},
        {"Label3", f.Label3, f.GBset, {259, 22, 61, 13}, "Interval (sec)", false},
        {"SEint", f.SEint, f.GBset, {204, 18, 50, 22}, "60", false},
        {"Label4", f.Label4, f.GBset, {61, 55, 66, 13}, "TimeOut (sec)", false},
        {"SEto", f.SEto, f.GBset, {14, 51, 41, 22}, "2", false},
        {"Label5", f.Label5, f.GBset, {188, 55, 20, 13}, "TTL", false},
        {"SEttl", f.SEttl, f.GBset, {138, 51, 44, 22}, "128", false},
        {"Label6", f.Label6, f.GBset, {288, 56, 33, 13}, "Length", false},
        {"SElen", f.SElen, f.GBset, {226, 51, 56, 22}, "64", false},
        {"ed_host", f.ed_host, f.GroupBox1, {16, 18, 121, 21}, "", false},
        {"Label7", f.Label7, f.GroupBox1, {142, 22, 22, 13}, "Host", false},
        {"ed_port", f.ed_port, f.GroupBox1, {173, 18, 41, 21}, "", false},
        {"Label8", f.Label8, f.GroupBox1, {220, 22, 19, 13}, "Port", false},
        {"Label9", f.Label9, f.GroupBox1, {260, 22, 29, 13}, "From :", false},
        {"ed_from", f.ed_from, f.GroupBox1, {294, 18, 57, 21}, "", false},
        {"Label10", f.Label10, f.GroupBox1, {15, 49, 27, 13}, "Text :", false},
        {"ed_smstext", f.ed_smstext, f.GroupBox1, {48, 45, 305, 21}, "", false},
        {"Label11", f.Label11, f.GroupBox1, {16, 72, 72, 13}, "Send SMS to : ", false},
        {"chLstBox_gsm", f.chLstBox_gsm, f.GroupBox1, {16, 88, 193, 73}, "", false},
        {"btn_add", f.btn_add, f.GroupBox1, {216, 89, 56, 22}, "Add", false},
        {"btn_change", f.btn_change, f.GroupBox1, {216, 113, 56, 22}, "Change", false},
        {"btn_del", f.btn_del, f.GroupBox1, {216, 137, 56, 22}, "Delete", false},
        {"btn_sms2email", f.btn_sms2email, f.GroupBox1, {280, 88, 75, 25}, "Activate", false},
        {"Label12", f.Label12, f.GroupBox1, {278, 119, 79, 13}, "SMS Delay (sec)", false},
        {"spe_delay", f.spe_delay, f.GroupBox1, {290, 137, 50, 22}, "60", false},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        EXPECT_EQ(c.control->geometry(), c.bounds);
        EXPECT_EQ(caption(c.control), QString::fromLatin1(c.caption));
        EXPECT_EQ(c.control->isVisible(), c.visible);
    }
    EXPECT_EQ(f.Memo2->lines(), QStringList{"Memo2"});
    EXPECT_EQ(f.Memo1->lineCount(), 0);
    EXPECT_EQ(f.Label1->Color(), QColor(Qt::white));
    EXPECT_EQ(f.ed_pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.rg_sound->items(), (QStringList{"PC Speaker", "Sound Card", "No Sound"}));
    EXPECT_EQ(f.rg_sound->ItemIndex(), 0);
    EXPECT_FALSE(f.chbox_mute->isChecked());
    EXPECT_EQ(f.chLstBox_gsm->count(), 0);
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo2->editTriggers(), QAbstractItemView::NoEditTriggers);
}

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
        spin->setFocus();
        ASSERT_TRUE(spin->hasFocus());
        spin->setText({});
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));
        next->setFocus();
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.left));
    }
}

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
    EXPECT_EQ(box.addItem("35988111"), 0);
    EXPECT_EQ(box.addItem("35988222"), 1);
    box.setChecked(1, true);
    EXPECT_FALSE(box.checked(0));
    EXPECT_TRUE(box.checked(1));
    box.setItemText(0, "35988333");
    box.deleteItem(1);
    EXPECT_EQ(box.items(), QStringList{"35988333"});
    EXPECT_FALSE(box.checked(5)); // out of range reads as unchecked
}

TEST(TRadioGroup, ItemIndexMayBeNone) {
    TRadioGroup g("Sound Alert");
    g.setItems({"a", "b"});
    EXPECT_EQ(g.ItemIndex(), -1);
    g.setItemIndex(1);
    EXPECT_EQ(g.ItemIndex(), 1);
    g.setItemIndex(-1);
    EXPECT_EQ(g.ItemIndex(), -1);
}
