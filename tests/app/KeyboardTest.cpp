// The window and its settings panel driven from the keyboard alone.
#include "app/Form1.h"
#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TLogView.h"
#include "app/TMemo.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "platform/MaskedInputQuery.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets its own shown and activated TForm1. Keys go in through QTest, and the outcome is
// read back as control names from focused() and tabRound(), so a failed comparison prints names
// instead of pointers. Password prompts take answers queued beforehand in PromptAutomation.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.show();
        // Key presses are sent to QApplication::focusWidget(), which is null unless a window of
        // the application is active.
        QApplication::setActiveWindow(&f);
        // A control missing from this map is reported under its nearest listed ancestor, or as
        // "(none)", so a new tab stop needs an entry here. The radio buttons are entered one by
        // one to show which of the group holds the focus.
        names = {{f.chbox_mute, "chbox_mute"},
                 {f.btn_view, "btn_view"},
                 {f.btn_set, "btn_set"},
                 {f.Memo1, "Memo1"},
                 {f.Memo2, "Memo2"},
                 {f.EipAdr, "EipAdr"},
                 {f.SEint, "SEint"},
                 {f.SEto, "SEto"},
                 {f.SEttl, "SEttl"},
                 {f.SElen, "SElen"},
                 {f.rg_sound->button(0), "PC Speaker"},
                 {f.rg_sound->button(1), "Sound Card"},
                 {f.rg_sound->button(2), "No Sound"},
                 {f.ed_host, "ed_host"},
                 {f.ed_port, "ed_port"},
                 {f.ed_from, "ed_from"},
                 {f.ed_smstext, "ed_smstext"},
                 {f.btn_alerts, "btn_alerts"},
                 {f.btn_targets, "btn_targets"},
                 {f.chLstBox_gsm, "chLstBox_gsm"},
                 {f.btn_add, "btn_add"},
                 {f.btn_change, "btn_change"},
                 {f.btn_del, "btn_del"},
                 {f.btn_sms2email, "btn_sms2email"},
                 {f.spe_delay, "spe_delay"},
                 {f.chb_loadOS, "chb_loadOS"},
                 {f.chb_autostart, "chb_autostart"},
                 {f.chb_StayOnTop, "chb_StayOnTop"},
                 {f.ed_pass, "ed_pass"},
                 {f.BstartStop, "BstartStop"},
                 {f.btn_save, "btn_save"},
                 {f.btn_exit, "btn_exit"},
                 {f.btn_setClose, "btn_setClose"}};
    }
    // The queue is shared by the whole process, so an answer left over here would reach the next
    // test's prompt.
    void TearDown() override { PromptAutomation::clearAnswers(); }

    // The control that has the focus (a spin edit's inner field counts as the spin edit).
    QString focused() const {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (names.contains(w))
                return names.value(w);
        return "(none)";
    }

    // The stops Tab makes from the focused control until it comes back to it.
    QStringList tabRound() {
        const QString first = focused();
        QStringList stops{first};
        // The bound exceeds the 33 named controls, so a full round fits. If Tab never returns to
        // the first control, the loop still ends and the overlong list fails the caller's
        // comparison.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (focused() == first)
                break;
            stops << focused();
        }
        return stops;
    }

    void openPanel() {
        // Queued before the click, because the prompt is answered while click() is still running.
        // The count of 0 afterwards proves that the prompt was really asked.
        PromptAutomation::queueAnswer(""); // the password is empty
        f.btn_set->click();
        ASSERT_EQ(PromptAutomation::pendingAnswers(), 0);
        ASSERT_TRUE(f.Panel1->isVisible());
        QApplication::setActiveWindow(&f); // back from the prompt, as a window manager does
    }

    TForm1 f;
    QHash<QWidget*, QString> names;
};

} // namespace

TEST_F(KeyboardTest, EnterPressesTheFocusedButton) {
    for (QPushButton* b : {f.btn_set, f.btn_change}) {
        SCOPED_TRACE(b->text().toStdString());
        if (b == f.btn_change)
            openPanel();
        // One cancel for each of the two key presses below. They are queued after openPanel(),
        // whose own prompt must find only the empty answer; clearAnswers() drops any that the pass
        // did not use.
        PromptAutomation::queueCancel(); // "Settings" asks for the password, twice
        PromptAutomation::queueCancel();
        b->setFocus();
        ASSERT_TRUE(b->hasFocus());
        QSignalSpy clicked(b, &QPushButton::clicked);
        QTest::keyClick(b, Qt::Key_Return);
        QTest::keyClick(b, Qt::Key_Enter); // the keypad's
        EXPECT_EQ(clicked.count(), 2);
        PromptAutomation::clearAnswers();
    }
}

TEST_F(KeyboardTest, OpeningThePanelFocusesItsFirstFieldAndTabFollowsTheLayout) {
    openPanel();
    EXPECT_EQ(focused(), "EipAdr");
    // The event list under the panel is no stop; the close button comes last.
    EXPECT_EQ(tabRound(),
              (QStringList{
                  "EipAdr",        "SEint",         "SEto",         "SEttl",      "SElen",
                  "PC Speaker",    "ed_host",       "ed_port",      "ed_from",    "ed_smstext",
                  "btn_alerts",    "btn_targets",   "chLstBox_gsm", "btn_add",    "btn_change",
                  "btn_del",       "btn_sms2email", "spe_delay",    "chb_loadOS", "chb_autostart",
                  "chb_StayOnTop", "ed_pass",       "BstartStop",   "btn_save",   "btn_exit",
                  "btn_setClose",  "chbox_mute",    "btn_view",     "btn_set"}));
}

TEST_F(KeyboardTest, WhileMonitoringThePanelOpensOnItsFirstEnabledField) {
    // Disabling a group box disables the fields inside it, so the focus has to pass over EipAdr to
    // SElen. No monitoring is started here.
    f.GBset->setEnabled(false);
    openPanel();
    EXPECT_EQ(focused(), "PC Speaker");
}

TEST_F(KeyboardTest, ClosedPanelGivesTheEventListBackItsStop) {
    openPanel();
    f.btn_setClose->setFocus();
    QTest::keyClick(f.btn_setClose, Qt::Key_Return); // closes the panel
    EXPECT_FALSE(f.Panel1->isVisible());
    // tabRound() lists from the focused control onwards, so the expected order holds only from a
    // known start.
    f.chbox_mute->setFocus();
    EXPECT_EQ(tabRound(), (QStringList{"chbox_mute", "btn_view", "btn_set", "Memo1"}));
}

TEST_F(KeyboardTest, EscClosesThePanelAndAltKeysPressTheirControls) {
    openPanel();
    f.ed_host->setFocus();
    QTest::keyClick(f.ed_host, Qt::Key_Escape);
    EXPECT_FALSE(f.Panel1->isVisible());

    // The captions keep their words; Alt with one of their letters presses them.
    EXPECT_EQ(f.btn_set->text(), "Settings");
    EXPECT_EQ(f.chbox_mute->text(), "Mute");
    // A button pressed by its key shows the press before it acts.
    QTest::keyClick(&f, Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(testfs::waitFor([&] { return f.chbox_mute->isChecked(); }));
    // Sent only once the first press has taken effect, so that it unchecks the box again.
    QTest::keyClick(&f, Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(testfs::waitFor([&] { return !f.chbox_mute->isChecked(); }));
    PromptAutomation::queueAnswer("");
    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(testfs::waitFor([&] { return f.Panel1->isVisible(); }));
    // No two controls answer the same key.
    QSet<QKeySequence> keys;
    // A key shared by two buttons enters the set once but is counted twice: ten buttons with one
    // such pair give 9 against 10. The minimum below keeps the check from passing on an empty set.
    int count = 0;
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>())
        if (!b->shortcut().isEmpty()) {
            keys.insert(b->shortcut());
            ++count;
        }
    EXPECT_EQ(keys.size(), count);
    EXPECT_GE(count, 10);
}

// The event list shows that it has the keyboard.
TEST_F(KeyboardTest, TheListMarksItsFocus) {
    // The focus is first put elsewhere, so the two grabs of the same viewport differ by the focus
    // alone.
    f.btn_set->setFocus();
    const QImage without = f.Memo1->viewport()->grab().toImage();
    f.Memo1->setFocus();
    ASSERT_TRUE(f.Memo1->hasFocus());
    const QImage with = f.Memo1->viewport()->grab().toImage();
    EXPECT_NE(with, without);
    const QColor mark = f.Memo1->palette().color(QPalette::Highlight);
    // Sampled near the left edge at half height, away from the corners.
    EXPECT_EQ(with.pixelColor(1, with.height() / 2), mark);
}
