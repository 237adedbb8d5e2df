// The modem channel's pure parts: PDUs, the text-mode alphabet, error codes, the line reader
// and phone numbers, each as a table.
#include "alert/GsmAlphabet.h"
#include "alert/ModemErrors.h"
#include "alert/ModemLineReader.h"
#include "alert/PhoneNumber.h"
#include "alert/SmsPdu.h"

#include <gtest/gtest.h>

namespace {

// Checks the exact octets a text message becomes and the accept or refuse decisions around it,
// with no modem involved. The suites for PDUs, the alphabet, error codes and phone numbers call
// static functions, so their cases do not depend on one another. ModemLineReader keeps state: one
// reader object runs through its whole test, so the steps there depend on their order and on
// startReply() between replies.
struct PduCase {
    const char* number;
    const char16_t* text;
    const char* pdu;
    int length;
};

// The first is the PDU-mode example of a module maker's AT manual (no SMSC, "hello" in UCS-2,
// AT+CMGS=23); the others are built field by field from TS 23.040.
const PduCase kPdus[] = {
    {"13421839693", u"hello", "0001000B813124819396F300080A00680065006C006C006F", 23},
    {"+359881234567", u"Връзка",
     "0001000C91538918325476"
     "00080C"
     "04120440044A0437043A0430",
     25},
    {"+4915112345678", u"é",
     "0001000D91945111325476F8"
     "000802"
     "00E9",
     16},
};

// In the first row, 0B is the count of 11 digits. The digits go in swapped pairs, the odd last one
// filled up with F: 13 42 18 39 69 3 becomes 31 24 81 93 96 F3. A leading plus is not counted as a
// digit; it turns the type octet from 81 into 91.
TEST(SmsPduTest, SingleMessagesMatchKnownPdus) {
    for (const PduCase& c : kPdus) {
        const QList<SmsPdu::Part> parts =
            SmsPdu::submitUcs2(QString::fromLatin1(c.number), QString::fromUtf16(c.text), 7, 8);
        // An assertion, not an expectation, because the lines below index parts[0].
        ASSERT_EQ(parts.size(), 1) << c.number;
        EXPECT_EQ(parts[0].hex.toStdString(), std::string(c.pdu)) << c.number;
        EXPECT_EQ(parts[0].length, c.length) << c.number;
        // The length leaves out the leading 00, the empty SMSC field. The first row is 24 octets,
        // so 48 hex digits and a length of 23. AT+CMGS must be given this smaller number.
        EXPECT_EQ(parts[0].hex.size(), 2 * (c.length + 1)) << c.number;
    }
}

TEST(SmsPduTest, LongTextGoesInConcatenatedPartsWithoutSplittingAPair) {
    // 66 letters, then a character outside the BMP (a surrogate pair) across the 67-unit
    // boundary, then 10 more letters.
    const QString text = QString(66, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600") +
                         QString(10, QLatin1Char('b'));
    // The text is 66 + 2 + 10 = 78 UTF-16 units, more than the 70 that one UCS-2 message holds. A
    // part with the 6-octet header has (140 - 6) / 2 = 67 units, so the pair would fill units 67
    // and 68. 0x2A is the reference number both parts must share for the phone to join them.
    const QList<SmsPdu::Part> parts =
        SmsPdu::submitUcs2(QStringLiteral("+359881234567"), text, 0x2A, 8);
    ASSERT_EQ(parts.size(), 2);
    // The first octet is 41 where a single message has 01: bit 40 announces the header in front of
    // the text.
    const QByteArray head = "0041000C91538918325476"
                            "0008";
    // Part 1: 6 header octets and 66 units; part 2: the pair and 10 letters.
    EXPECT_TRUE(parts[0].hex.startsWith(head + "8A"
                                               "0500032A0201"
                                               "0061"))
        << parts[0].hex.constData();
    // 1E is 30 octets: 6 of header, 4 for the pair and 20 for ten letters. The header repeats
    // reference 2A and total 02, and counts this part as 02.
    EXPECT_TRUE(parts[1].hex.startsWith(head + "1E"
                                               "0500032A0202"
                                               "D83DDE00"
                                               "0062"))
        << parts[1].hex.constData();
    // In order: first octet, message reference, address (digit count, type and 6 octets of
    // digits), protocol, coding, text length, header, text. 66 units make 132 octets, one unit
    // short of a full part, because the pair moved on whole.
    EXPECT_EQ(parts[0].length, 1 + 1 + 8 + 1 + 1 + 1 + 6 + 132);
    EXPECT_EQ(parts[1].length, 1 + 1 + 8 + 1 + 1 + 1 + 6 + 24);

    // 1000 units would need 15 parts of 67. The last argument caps them at 3, and the total in the
    // headers is the capped one, so the phone does not wait for parts that are never sent.
    const QList<SmsPdu::Part> capped =
        SmsPdu::submitUcs2(QStringLiteral("+359881234567"), QString(1000, QLatin1Char('x')), 1, 3);
    EXPECT_EQ(capped.size(), 3);
    EXPECT_TRUE(capped[0].hex.contains("0500030103")); // three parts, numbered of three
}

// The brackets, backslash, braces, tilde, caret and bar need an escape in the GSM alphabet, the
// backquote is not in it, and é and £ are in it but not in ASCII. Line feed and tab are refused as
// well. An empty text fits.
TEST(GsmAlphabetTest, TextModeTakesWhatBothCharacterSetsHold) {
    const struct {
        const char16_t* text;
        bool fits;
    } cases[] = {
        {u"OT: office  Link DOWN to 10.0.0.1 at 12:00:05", true},
        {u"@$_!\"#%&'()*+,-./:;<=>?", true},
        {u"", true},
        {u"a[b", false},
        {u"a\\b", false},
        {u"a{b}", false},
        {u"~", false},
        {u"^", false},
        {u"`", false},
        {u"|", false},
        {u"café", false},
        {u"£", false},
        {u"Връзка", false},
        {u"two\nlines", false},
        {u"tab\there", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GsmAlphabet::fitsTextMode(QString::fromUtf16(c.text)), c.fits)
            << QString::fromUtf16(c.text).toStdString();
}

// The code is -1 when there is no number or when more than a number follows the colon. A code
// without a known meaning, such as 999, is described by the line alone. Control characters come
// out escaped, so a modem cannot send terminal sequences into a log.
TEST(ModemErrorsTest, FinalResultsAndTheirMeaning) {
    const struct {
        const char* line;
        bool final;
        int code;
        const char* described;
    } cases[] = {
        {"OK", true, -1, "OK"},
        {"ERROR", true, -1, "ERROR"},
        {"+CMS ERROR: 330", true, 330, "+CMS ERROR: 330 (SMSC address unknown)"},
        {"+CMS ERROR: 38", true, 38, "+CMS ERROR: 38 (network out of order)"},
        {"+CMS ERROR: 500", true, 500, "+CMS ERROR: 500 (unknown error)"},
        {"+CME ERROR: 16", true, 16, "+CME ERROR: 16 (incorrect password)"},
        {"+CME ERROR: 10", true, 10, "+CME ERROR: 10 (SIM not inserted)"},
        {"+CME ERROR: 30", true, 30, "+CME ERROR: 30 (no network service)"},
        {"+CMS ERROR: 999", true, 999, "+CMS ERROR: 999"},
        {"+CME ERROR: SIM PIN required", true, -1, "+CME ERROR: SIM PIN required"},
        {"+CMS ERROR: 1\x1b[2J", true, -1, "+CMS ERROR: 1\\x1B[2J"},
        {"+CREG: 0,1", false, -1, "+CREG: 0,1"},
        {"RING", false, -1, "RING"},
        {"OK ", false, -1, "OK "},
    };
    for (const auto& c : cases) {
        const QByteArray line(c.line);
        EXPECT_EQ(ModemErrors::isFinal(line), c.final) << c.line;
        EXPECT_EQ(ModemErrors::code(line), c.code) << c.line;
        EXPECT_EQ(ModemErrors::describe(line), QString::fromLatin1(c.described)) << c.line;
    }
}

TEST(ModemLineReaderTest, LinesPromptAndBounds) {
    // The bounds are 8 characters a line, 3 lines and 64 bytes a reply. "+CMGS: 5" has exactly 8
    // characters and still passes.
    ModemLineReader reader(8, 3, 64);
    QList<ModemLineReader::Item> items;
    // No line end has come yet, so this feed adds no item; the next one completes the line. Blank
    // lines between CR LF pairs yield no items either.
    ASSERT_TRUE(reader.feed("\r\n+CMGS", items));
    ASSERT_TRUE(reader.feed(": 5\r\n\r\nOK\r\n", items));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].line, "+CMGS: 5");
    EXPECT_EQ(items[1].line, "OK");

    items.clear();
    reader.startReply();
    // The prompt has no line end after it, so it has to be reported as soon as it is seen; waiting
    // for CR or LF would hang the send.
    ASSERT_TRUE(reader.feed("\r\n> ", items));
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].prompt);

    reader.startReply();
    items.clear();
    // Nine characters without a line end already break the bound of 8. After that, feed() keeps
    // returning false until startReply() clears the state.
    EXPECT_FALSE(reader.feed("123456789", items));
    EXPECT_EQ(reader.overflow(), ModemLineReader::Overflow::LineTooLong);
    EXPECT_EQ(reader.bound(), 8);
    EXPECT_FALSE(reader.feed("\r\n", items)); // nothing more is read

    reader.startReply();
    items.clear();
    // A lone CR ends a line. The fourth line breaks the bound, and the three before it stay in the
    // list.
    EXPECT_FALSE(reader.feed("a\rb\rc\rd\r", items));
    EXPECT_EQ(reader.overflow(), ModemLineReader::Overflow::TooManyLines);
    EXPECT_EQ(items.size(), 3);

    reader.startReply();
    items.clear();
    // Blank lines do not count towards the 3 lines, so the byte bound is what stops an endless run
    // of line feeds.
    EXPECT_FALSE(reader.feed(QByteArray(65, '\n'), items));
    EXPECT_EQ(reader.overflow(), ModemLineReader::Overflow::TooManyBytes);
}

// A plus and 7 to 15 ASCII digits, nothing else. The full-width row has ten digits, a permitted
// count, so it fails by the kind of digit alone; QChar::isDigit() would have let it through.
TEST(PhoneNumberTest, InternationalForm) {
    const struct {
        const char* number;
        bool international;
    } cases[] = {
        {"+359881234567", true},
        {"359881234567", false},
        {"+1234567", true},
        {"+123456", false},
        {"+123456789012345", true},
        {"+1234567890123456", false},
        {"+35988 123456", false},
        {"++35988123456", false},
        {"00359881234567", false},
        {"", false},
        {"+", false},
        {"+３５９８８１２３４５", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneNumber::isInternational(QString::fromUtf8(c.number)), c.international)
            << c.number;
}

} // namespace
