/*
 * Checks that LogLines turns raw UTF-8 bytes into rows, and that its list, row count and model
 * data agree on them.
 */
#include "app/LogLines.h"

#include <gtest/gtest.h>

// A break ends a line rather than separating two, so a trailing one adds no row, while "\r\n"
// alone gives one empty row.
TEST(LogLines, SplitsAtEveryKindOfLineBreak) {
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\n", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\rtwo\r", {"one", "two"}},
        {"one\r\n\r\nthree\r\n", {"one", "", "three"}},
        {"\r\n", {""}},
        {"a\r\rb\n", {"a", "", "b"}},
        {"caf\xc3\xa9\r\n", {QStringLiteral(u"caf\u00e9")}},
    };
    for (const auto& c : cases) {
        LogLines lines;
        lines.setContent(c.text);
        EXPECT_EQ(lines.lines(), c.lines) << c.text.toStdString();
        EXPECT_EQ(lines.rowCount(), c.lines.size());
    }
}

TEST(LogLines, ReadsOutOfRangeAsEmpty) {
    LogLines lines;
    lines.setContent("x\r\n");
    EXPECT_EQ(lines.line(1), QString());
    EXPECT_EQ(lines.data(lines.index(0)).toString(), "x");
}
