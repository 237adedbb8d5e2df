#include "app/Form1.h"
#include "app/TLogView.h"
#include "monitor/MonitorSession.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestFiles.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A started window working in a fresh directory.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Must be set before FormCreate, so that the log and its copy land where path() looks for
        // them.
        form.ExeDir = dir.path();
        form.FormCreate(&form);
        ASSERT_FALSE(form.StartFailed);
        // Without a shown window, Memo2->isVisible() would be false even with the viewer open.
        form.show();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void click() { QTest::mouseClick(form.btn_view, Qt::LeftButton); }

    testfs::CurrentDirGuard cwd;
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the form is gone when the directory is
    // removed.
    TForm1 form;
    MessageBoxRecorder boxes;
};

} // namespace

TEST_F(ViewerTest, ShowsASnapshotOfTheLogAndRemovesTheCopy) {
    for (int i = 0; i < 200; ++i)
        form.Session->Log().appendLine(QStringLiteral("event %1").arg(i));
    click();
    EXPECT_EQ(form.btn_view->text(), "Monitor");
    EXPECT_TRUE(form.Memo2->isVisible());
    EXPECT_EQ(form.Memo2->geometry(), QRect(4, 42, 583, 339));
    const QStringList lines = form.Memo2->lines();
    // 200 events plus the "Program Started." line written at start; the last event is number 199.
    ASSERT_EQ(lines.size(), 201);
    EXPECT_TRUE(lines.first().endsWith(" Program Started.")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith(" event 199"));
    EXPECT_FALSE(QFile::exists(path("Netvigil.log.tmp")));
    EXPECT_TRUE(form.Memo2->lastLineInView());
    EXPECT_TRUE(boxes.shown.isEmpty());

    click();
    EXPECT_EQ(form.btn_view->text(), "Log File");
    EXPECT_FALSE(form.Memo2->isVisible());
}

TEST_F(ViewerTest, OpensWithTheCaretAtTheEndAndNothingSelected) {
    for (int i = 0; i < 100; ++i)
        form.Session->Log().appendLine(QStringLiteral("event %1").arg(i));
    click();
    EXPECT_EQ(form.Memo2->currentIndex().row(), form.Memo2->lineCount() - 1);
    EXPECT_TRUE(form.Memo2->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(form.Memo2->lastLineInView());
}

TEST_F(ViewerTest, KeepsItsContentUntilShownAgain) {
    click();
    ASSERT_EQ(form.Memo2->lineCount(), 1);
    form.Session->Log().appendLine("Link DOWN to 127.0.0.1");
    // The log now has two lines, but an open viewer is a snapshot and does not follow it.
    EXPECT_EQ(form.Memo2->lineCount(), 1);
    click(); // hide
    EXPECT_EQ(form.Memo2->lineCount(), 1);
    click(); // show again
    ASSERT_EQ(form.Memo2->lineCount(), 2);
    EXPECT_TRUE(form.Memo2->line(1).endsWith("Link DOWN to 127.0.0.1"));
}

TEST_F(ViewerTest, ReplacesAStaleCopy) {
    testfs::write(path("Netvigil.log.tmp"), "stale\r\nleft over\r\n");
    click();
    // Appending to the stale copy would give 3 lines, and showing it unchanged would give 2.
    ASSERT_EQ(form.Memo2->lineCount(), 1);
    EXPECT_TRUE(form.Memo2->line(0).endsWith(" Program Started."));
    EXPECT_FALSE(QFile::exists(path("Netvigil.log.tmp")));
}

// A directory in the copy's place cannot be replaced by a file; a link there is not followed,
// nor replaced: the file it names keeps its bytes.
TEST_F(ViewerTest, ACopyThatCannotBeMadeKeepsThePreviousContent) {
    const QString theirs = path("theirs");
    testfs::write(theirs, "someone else's file\n");
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"directory", [](const QString& p) { return QDir().mkdir(p); }},
        {"link", [&](const QString& p) { return QFile::link(theirs, p); }},
    };
    click();
    click();
    form.Session->Log().appendLine("not seen");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        ASSERT_TRUE(c.make(path("Netvigil.log.tmp")));
        click();
        EXPECT_EQ(boxes.texts(), QStringList{"Error by opening log file."});
        EXPECT_TRUE(form.Memo2->isVisible());
        EXPECT_EQ(form.Memo2->lineCount(), 1);
        EXPECT_EQ(form.btn_view->text(), "Monitor");
        click();
        ASSERT_TRUE(QFile::remove(path("Netvigil.log.tmp")) ||
                    QDir(path("Netvigil.log.tmp")).removeRecursively());
    }
    EXPECT_EQ(testfs::read(theirs), "someone else's file\n");
}

// The scrollbar reads like the text: at the end of the log its handle is at the bottom, and
// pulling it to the top shows the first line.
TEST_F(ViewerTest, ScrollbarFollowsTheTextDownwards) {
    for (int i = 0; i < 500; ++i)
        form.Session->Log().appendLine(QStringLiteral("event %1").arg(i));
    click();
    QScrollBar* bar = form.Memo2->verticalScrollBar();
    // The text must overflow the view, or value and maximum would both be 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(bar->invertedAppearance());
    EXPECT_EQ(bar->value(), bar->maximum());
    const QImage atEnd = bar->grab().toImage();
    bar->setValue(bar->minimum());
    EXPECT_EQ(form.Memo2->indexAt(QPoint(2, 2)).row(), 0);
    // The handle has moved from the bottom to the top: the grab's lower half changed less.
    const QImage atStart = bar->grab().toImage();
    EXPECT_NE(atEnd, atStart);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(form.Memo2->lastLineInView());
}

// A line wider than the viewer scrolls sideways to its end instead of being cut.
TEST_F(ViewerTest, ALongLineScrollsSidewaysToItsEnd) {
    form.Session->Log().appendLine(QStringLiteral("short"));
    form.Session->Log().appendLine(QStringLiteral("long ") + QString(400, 'w') + "END");
    click();
    QScrollBar* bar = form.Memo2->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const QModelIndex longRow = form.Memo2->model()->index(form.Memo2->lineCount() - 1, 0);
    const QRect row = form.Memo2->visualRect(longRow);
    const int textWidth =
        form.Memo2->fontMetrics().horizontalAdvance(form.Memo2->line(form.Memo2->lineCount() - 1));
    // Scrolled to the end, the row's right edge (past the text) is within the viewport.
    EXPECT_GE(row.width(), textWidth);
    EXPECT_LE(row.right(), form.Memo2->viewport()->width() + 8);
}
