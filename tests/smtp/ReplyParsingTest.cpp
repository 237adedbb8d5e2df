/*
 * Tests the two steps of reading a server's reply: TSmtpReplyBuffer cuts received bytes into lines
 * at CR LF, and ParseReplyCode takes the number and the continuation mark from a line. Split
 * drives the buffer in the order it needs: copy into FreeSpace(), Commit() the count, then
 * TakeLine() until it returns false, which makes room for the next piece.
 */
#include "smtp/ReplyCode.h"
#include "smtp/SmtpReplyBuffer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct CodeCase {
    const char* line;
    int code;
    bool continuation;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ParseReplyCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ParseReplyCodeTest, ReadsNumberAndContinuation) {
    const CodeCase& c = GetParam();
    // Starts as the opposite of the expected value, so the parser must write the flag in both
    // cases.
    bool cont = !c.continuation;
    EXPECT_EQ(ParseReplyCode(QString::fromLatin1(c.line), cont), c.code) << c.line;
    EXPECT_EQ(cont, c.continuation) << c.line;
}

// Leading whitespace and a sign are accepted, and digits are read up to the first other character.
// Only a "-" right after the number marks a continuation, so "-5-x" gives -5 and true. A number
// too big is capped at 1000000.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseReplyCodeTest,
    ::testing::Values(CodeCase{"250 OK", 250, false}, CodeCase{"250-first", 250, true},
                      CodeCase{"250", 250, false}, CodeCase{" \t\r\n220 hi", 220, false},
                      CodeCase{"+354 go", 354, false}, CodeCase{"-5-x", -5, true},
                      CodeCase{"", 0, false}, CodeCase{"hello", 0, false}, CodeCase{"-", 0, false},
                      CodeCase{"250x", 250, false},
                      CodeCase{"99999999999999999999 big", 1000000, false}));

TEST(IsReplyCodeTest, OnlyThreeDigitCodes) {
    EXPECT_TRUE(IsReplyCode(250));
    EXPECT_TRUE(IsReplyCode(554));
    EXPECT_FALSE(IsReplyCode(0));
    EXPECT_FALSE(IsReplyCode(65536));
    EXPECT_FALSE(IsReplyCode(-250));
}

// Feeds text into the buffer in pieces of `chunk` bytes and collects every line taken.
QList<QByteArray> Split(const QByteArray& text, int chunk) {
    TSmtpReplyBuffer buffer;
    QList<QByteArray> lines;
    int pos = 0;
    while (pos < text.size()) {
        const int n = std::min({chunk, buffer.FreeCount(), int(text.size()) - pos});
        EXPECT_GT(n, 0) << "the buffer must always have room after its lines are taken";
        // Without room pos would not advance and the loop would never end.
        if (n <= 0)
            break;
        std::memcpy(buffer.FreeSpace(), text.constData() + pos, size_t(n));
        buffer.Commit(n);
        pos += n;
        QByteArray line;
        while (buffer.TakeLine(line))
            lines.append(line);
    }
    return lines;
}

struct SplitCase {
    const char* name;
    QByteArray input;
    QList<QByteArray> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyBufferTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReplyBufferTest, SplitsTheSameWhateverTheReadSizes) {
    const SplitCase& c = GetParam();
    // Pieces of 1 byte put CR and LF into separate reads, while larger ones can bring several
    // lines at once.
    for (int chunk : {1, 2, 3, 7, 100, 4096})
        EXPECT_EQ(Split(c.input, chunk), c.lines) << c.name << " in pieces of " << chunk;
}

// With "250 " in front this makes 5004 bytes: the first 4096 are handed out as the line and the
// other 908 are dropped up to the CR LF.
const QByteArray kLong = QByteArray(5000, 'x');

// Inputs with zero bytes state their length, as a plain literal would end at the first zero. In
// the last case the CR is byte 4096, right at the limit, and must still count as part of the line
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyBufferTest,
    ::testing::Values(
        SplitCase{"two lines", "250 a\r\n221 b\r\n", {"250 a", "221 b"}},
        SplitCase{"no CR LF yet", "250 partial", {}},
        SplitCase{"empty line", "\r\n250 x\r\n", {"", "250 x"}},
        SplitCase{"bare LF and CR are data", "25\n0\r 1\r\n", {"25\n0\r 1"}},
        SplitCase{"zero bytes become blanks", QByteArray("220 a\0b\r\n", 9), {"220 a b"}},
        SplitCase{
            "zero bytes before CR LF", QByteArray("\0\0\r\n250 ok\r\n", 12), {"  ", "250 ok"}},
        SplitCase{"overlong line is cut and its tail dropped",
                  "250 " + kLong + "\r\n221 bye\r\n",
                  {("250 " + kLong).left(4096), "221 bye"}},
        SplitCase{"overlong line ending in CR",
                  QByteArray(4095, 'y') + "\r\n250 ok\r\n",
                  {QByteArray(4095, 'y'), "250 ok"}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a test name, so "two lines"
        // becomes "two_lines". Names must remain distinct after this.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ReplyBufferTest, EndlessLineWithoutCrLfNeverFillsTheBuffer) {
    TSmtpReplyBuffer buffer;
    QByteArray line;
    int handedOut = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_GT(buffer.FreeCount(), 0);
        // Each round fills all the free room, so a buffer that kept the dropped bytes would fail
        // the check for room above.
        std::memset(buffer.FreeSpace(), 'z', size_t(buffer.FreeCount()));
        buffer.Commit(buffer.FreeCount());
        while (buffer.TakeLine(line))
            ++handedOut;
    }
    EXPECT_EQ(handedOut, 1); // the first 4096 bytes; the rest is the same line, dropped
}

} // namespace
