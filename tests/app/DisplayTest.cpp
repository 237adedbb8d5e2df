/*
 * Feeds numbered lines to TForm1::Display and checks the list they land in: it keeps at most 2001
 * lines, drops the oldest first, and brings the newest into view.
 */
#include "app/Form1.h"
#include "app/TMemo.h"

#include <QScrollBar>
#include <gtest/gtest.h>

namespace {
QString nth(int i) {
    return QStringLiteral("line %1").arg(i);
}

// The caret sits on the last line; it is in view when its rectangle lies inside the viewport.
bool lastLineInView(const TMemo& memo) {
    return memo.textCursor().atEnd() && memo.viewport()->rect().contains(memo.cursorRect());
}
} // namespace

TEST(Display, KeepsAtMost2001LinesDroppingTheOldest) {
    const struct {
        int added;
        int count;
        int first; // number of the oldest line kept
    } cases[] = {
        {1, 1, 1}, {2000, 2000, 1}, {2001, 2001, 1}, {2002, 2001, 2}, {2500, 2001, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        TForm1 f;
        for (int i = 1; i <= c.added; ++i)
            f.Display(nth(i));
        EXPECT_EQ(f.Memo1->lineCount(), c.count);
        EXPECT_EQ(f.Memo1->line(0), nth(c.first));
        EXPECT_EQ(f.Memo1->line(c.count - 1), nth(c.added));
    }
}

TEST(Display, NewestLineIsInViewEvenAfterTheUserScrolledUp) {
    TForm1 f;
    f.show();
    for (int i = 1; i <= 300; ++i)
        f.Display(nth(i));
    QScrollBar* bar = f.Memo1->verticalScrollBar();
    // The lines must overflow the viewport, or scrolling to 0 would hide nothing and the test
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(lastLineInView(*f.Memo1));
    bar->setValue(0);
    ASSERT_FALSE(lastLineInView(*f.Memo1));
    f.Display(nth(301));
    EXPECT_TRUE(lastLineInView(*f.Memo1));
    // Left switched off, updates would freeze the list on screen.
    EXPECT_TRUE(f.Memo1->updatesEnabled());
}
