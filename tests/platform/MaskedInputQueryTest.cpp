/*
 * Drives the modal text prompt without a user and checks its result, appearance, layout and event
 * handling. MaskedInputQuery blocks until its dialog closes, so a test first queues an answer or
 * sets an observer, which then types, clicks or measures while the dialog is open. Text goes in
 * and comes out through the same reference argument, which is left unchanged on cancel.
 */
#include "platform/MaskedInputQuery.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class MaskedInputQueryTest : public ::testing::Test {
protected:
    // The observer and the queued answers outlive a test. A leftover observer would hold
    // references to locals that are gone, and a leftover answer would confirm the next test's
    // prompt.
    void TearDown() override {
        PromptAutomation::setObserver(nullptr);
        PromptAutomation::clearAnswers();
    }
};

// Computes x * y / z, rounded to the nearest integer. The layout test uses it for dialog units: a
// quarter of the average character width across, an eighth of its height down. With a width of 7,
// M(50, 7, 4) is 87.5 and gives 88.
int M(int x, int y, int z) {
    return int(std::lround(double(x) * y / z));
}

TEST_F(MaskedInputQueryTest, TypedTextAndEnterConfirm) {
    struct Case {
        QString start;
        QString typed;
        bool masked;
        QString expected;
    };
    // The start value is selected, so typing replaces it.
    const Case cases[] = {{"", "secret", true, "secret"},
                          {"old", "new", false, "new"},
                          {"", "", true, ""},
                          {"keep", "", false, "keep"}};
    for (const auto& c : cases) {
        // An empty answer types nothing, so the selected start value is not replaced and comes
        // back as it was: keep stays keep.
        PromptAutomation::queueAnswer(c.typed);
        QString value = c.start;
        EXPECT_TRUE(MaskedInputQuery("Caption", "Prompt", c.masked, value));
        EXPECT_EQ(value, c.expected) << c.typed.toStdString();
    }
}

TEST_F(MaskedInputQueryTest, EscapeCancelsAndKeepsValue) {
    PromptAutomation::setObserver([](const PromptDialog& p) {
        // Typing first matters: without it the value would stay the same even if cancelling copied
        // the edit box.
        PromptAutomation::typeText(p, "typed");
        PromptAutomation::pressEscape(p);
    });
    QString value = "before";
    EXPECT_FALSE(MaskedInputQuery("Caption", "Prompt", true, value));
    EXPECT_EQ(value, "before");
}

TEST_F(MaskedInputQueryTest, CancelButtonAndCloseCancel) {
    // Way 0 clicks Cancel and way 1 closes the window; both must count as a refusal.
    for (int way = 0; way < 2; ++way) {
        PromptAutomation::setObserver([way](const PromptDialog& p) {
            PromptAutomation::typeText(p, "typed");
            if (way == 0)
                p.cancel->click();
            else
                p.dialog->close();
        });
        QString value = "before";
        EXPECT_FALSE(MaskedInputQuery("Caption", "Prompt", false, value));
        EXPECT_EQ(value, "before");
    }
}

TEST_F(MaskedInputQueryTest, AtMost255Characters) {
    // 300 characters are offered; the excess is cut off and the prompt still confirms.
    PromptAutomation::queueAnswer(QString(300, u'x'));
    QString value;
    ASSERT_TRUE(MaskedInputQuery("Caption", "Prompt", false, value));
    EXPECT_EQ(value, QString(255, u'x'));
}

TEST_F(MaskedInputQueryTest, MaskingCaptionAndButtons) {
    for (bool masked : {true, false}) {
        PromptDialog seen{};
        QString echo;
        PromptAutomation::setObserver([&](const PromptDialog& p) {
            // Copied out to prove after the call that the observer ran; otherwise the expectations
            // in here could be skipped unnoticed.
            seen = p;
            EXPECT_EQ(p.dialog->windowTitle(), "Password Request");
            EXPECT_EQ(p.label->text(), "Enter Password");
            EXPECT_EQ(p.edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
            EXPECT_EQ(p.edit->maxLength(), 255);
            EXPECT_EQ(p.ok->text(), "Ok");
            EXPECT_EQ(p.cancel->text(), "Cancel");
            EXPECT_TRUE(p.ok->isDefault());
            EXPECT_EQ(p.edit->selectedText(), "start");
            // The observer has to end the dialog itself, or the call would wait for a user.
            p.dialog->reject();
        });
        QString value = "start";
        MaskedInputQuery("Password Request", "Enter Password", masked, value);
        EXPECT_NE(seen.dialog, nullptr);
    }
}

TEST_F(MaskedInputQueryTest, LayoutFollowsAverageCharacterSize) {
    for (const QString& prompt :
         {QString("Short"), QString("A long prompt text that has to wrap at word boundaries "
                                    "several times within the label's maximum width, pushing "
                                    "the edit box and the buttons down")}) {
        PromptAutomation::setObserver([&](const PromptDialog& p) {
            // Expected sizes come from the dialog's own font, so the test does not depend on the
            // fonts installed.
            const QSize avg = MeasureAvgCharSize(QFontMetrics(p.dialog->font()));
            const int cx = avg.width(), cy = avg.height();
            // For an average character 8 pixels wide the dialog is 360 wide; the edit box starts
            // at 16 and is 328 wide, which leaves 16 on the right as well.
            EXPECT_EQ(p.dialog->width(), M(180, cx, 4));
            EXPECT_EQ(p.label->geometry().topLeft(), QPoint(M(8, cx, 4), M(8, cy, 8)));
            EXPECT_LE(p.label->width(), M(164, cx, 4));
            EXPECT_EQ(p.edit->x(), p.label->x());
            // The gaps of 5, 15 and 13 are plain pixels and do not grow with the font. Each
            // position builds on the height of the item above, so a wrapped label moves everything
            // below it.
            EXPECT_EQ(p.edit->y(), p.label->y() + p.label->height() + 5);
            EXPECT_EQ(p.edit->width(), M(164, cx, 4));
            for (QPushButton* b : {p.ok, p.cancel}) {
                EXPECT_EQ(b->y(), p.edit->y() + p.edit->height() + 15);
                EXPECT_EQ(b->size(), QSize(M(50, cx, 4), M(14, cy, 8)));
            }
            // Again at 8 pixels, Ok spans 76 to 176 and Cancel 184 to 284, which centres the pair
            // in 360.
            EXPECT_EQ(p.ok->x(), M(38, cx, 4));
            EXPECT_EQ(p.cancel->x(), M(92, cx, 4));
            EXPECT_EQ(p.dialog->height(), p.cancel->y() + p.cancel->height() + 13);
            if (prompt.size() > 50) {
                EXPECT_GT(p.label->height(), 2 * QFontMetrics(p.label->font()).height());
            }
            p.dialog->reject();
        });
        QString value;
        MaskedInputQuery("Caption", prompt, false, value);
    }
}

TEST_F(MaskedInputQueryTest, EventsKeepRunningWhilePromptIsOpen) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    PromptAutomation::setObserver([&](const PromptDialog& p) {
        // The dialog is the context object, so the callback is dropped if the dialog goes first. p
        // is captured by copy because the observer has returned by then. 50 ms leaves room for
        // about ten ticks, but one is enough to pass.
        QTimer::singleShot(50, p.dialog, [&ticks, p] {
            EXPECT_GT(ticks, 0);
            p.dialog->accept();
        });
    });
    QString value;
    EXPECT_TRUE(MaskedInputQuery("Caption", "Prompt", true, value));
    EXPECT_GT(ticks, 0);
}

TEST(MeasureAvgCharSize, WidthIsTheRoundedDownAverage) {
    const QFontMetrics fm(QApplication::font());
    const QSize size = MeasureAvgCharSize(fm);
    // Integer division drops the fraction: 52 letters that are 400 pixels wide together give 7,
    // not 7.69.
    EXPECT_EQ(size.width(),
              fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
    EXPECT_EQ(size.height(), fm.height());
    EXPECT_GT(size.width(), 0);
}

} // namespace
