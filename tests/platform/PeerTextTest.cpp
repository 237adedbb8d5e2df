/*
 * Checks that PeerText::oneLine turns text into a single line, with control characters and Unicode
 * line separators shown as visible escapes. A table of named rows drives the parameterised test;
 * shortening is tested apart from it, for both QString and QByteArray input.
 */
#include "platform/PeerText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    QString in;
    QString out;
};

class PeerTextCase : public ::testing::TestWithParam<Case> {};

TEST_P(PeerTextCase, ComesOutOnOneLine) {
    EXPECT_EQ(PeerText::oneLine(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerTextCase,
    ::testing::Values(
        Case{"plain", QStringLiteral("550 5.1.1 User unknown"),
             QStringLiteral("550 5.1.1 User unknown")},
        Case{"forged_log_line", QStringLiteral("550 no\n16-12-26 00:00:00 Link UP"),
             QStringLiteral("550 no\\x0A16-12-26 00:00:00 Link UP")},
        Case{"crlf_tab", QStringLiteral("a\r\n\tb"), QStringLiteral("a\\x0D\\x0A\\x09b")},
        Case{"terminal_escape_and_bell", QStringLiteral("\x1b[2J\a"),
             QStringLiteral("\\x1B[2J\\x07")},
        Case{"del_and_c1", QString(QChar(0x7F)) + QChar(0x85), QStringLiteral("\\x7F\\x85")},
        Case{"unicode_separators", QString(QChar(0x2028)) + QChar(0x2029),
             QStringLiteral("\\u2028\\u2029")},
        Case{"latin1_kept", QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00e9")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeerText, LongTextIsCutAndMarked) {
    // The limit counts the text kept and not the mark: with 20 the result is 23 characters long.
    const QString cut = PeerText::oneLine(QString(100000, QLatin1Char('x')), 20);
    EXPECT_EQ(cut, QString(20, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(PeerText::oneLine(QByteArray(100000, 'y'), 5), QStringLiteral("yyyyy..."));
}

} // namespace
