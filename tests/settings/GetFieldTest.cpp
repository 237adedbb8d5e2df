/*
 * Runs GetField over a table of lines, indexes and counts, then uses it as the yardstick for
 * SeparatedLine over a wider set of lines and indexes. Lines and expected texts are kept as UTF-8
 * and converted before the comparison.
 */
#include "settings/MyUtils.h"

#include <gtest/gtest.h>

namespace {

using MyUtils::GetField;
using MyUtils::SeparatedLine;

// index counts fields from 1 and count is how many to take. Separators between the taken fields
// stay and the closing one goes, so index 2 with count 2 turns "ab^cd^ef^" into "cd^ef".
struct FieldCase {
    const char* line;
    int index;
    int count;
    const char* expected;
};

TEST(GetField, Table) {
    const FieldCase cases[] = {
        {"ab^cd^ef^", 1, 1, "ab"},
        {"ab^cd^ef^", 2, 1, "cd"},
        {"ab^cd^ef^", 3, 1, "ef"},
        {"ab^cd^ef^", 4, 1, ""},
        {"ab^cd^ef^", 2, 2, "cd^ef"},
        {"ab^cd^ef^", 1, 3, "ab^cd^ef"},
        {"", 1, 1, ""},
        {"", 3, 1, ""},
        {"^x^", 1, 1, ""},
        {"^x^", 2, 1, "x"},
        {"^x^", 3, 1, ""},
        // A last field without its separator loses its final character.
        {"ab^cd", 2, 1, "c"},
        {"ab^c", 2, 1, ""},
        {"abc", 1, 1, "ab"},
        {"ab^cd^", 0, 1, ""},
        {"ab^cd^", -1, 1, ""},
        {"ab^cd^", 1, 0, ""},
        {"ab^cd^", 2147483647, 2147483647, ""},
        {"a^^b^", 2, 1, ""},
        {"a^^b^", 3, 1, "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetField(QString::fromUtf8(c.line), c.index, c.count, u'^'),
                  QString::fromUtf8(c.expected))
            << c.line << " index " << c.index << " count " << c.count;
}

TEST(GetField, OtherSeparator) {
    EXPECT_EQ(GetField(u"a;b;", 2, 1, u';'), "b");
    EXPECT_EQ(GetField(u"a^b;", 1, 1, u';'), "a^b");
}

// The one-pass reader used for whole lines gives exactly what GetField gives.
TEST(SeparatedLine, AgreesWithGetField) {
    const char* lines[] = {"",         "^",
                           "^^",       "ab^cd^ef^",
                           "ab^cd^ef", "^x^",
                           "x",        "xy",
                           "a^^b^",    "abc^^",
                           "é^ü^ß",    "^^^^^^^",
                           "1^2^3",    "long value with spaces^and more^"};
    for (const char* raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const SeparatedLine split(line, u'^');
        // A line of n characters holds at most n + 1 fields, so the range covers them all plus
        // indexes off both ends: for "^^" it runs from -1 to 4.
        for (int i = -1; i <= line.size() + 2; ++i)
            EXPECT_EQ(split.field(i), GetField(line, i, 1, u'^')) << raw << " field " << i;
    }
}

} // namespace
