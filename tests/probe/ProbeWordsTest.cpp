// The DNS messages and the HTTP answer heads the probes read, byte by byte.

#include "probe/DnsMessage.h"
#include "probe/HttpResponseHead.h"
#include "probe/ProbeTexts.h"

#include <gtest/gtest.h>

namespace {

// Two digits make one byte, so "c00c" gives two bytes.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Our query's header and question, as the server echoes them, with flags and counts set.
QByteArray answerTo(std::uint16_t id, const QString& name, std::uint16_t type, std::uint16_t flags,
                    int records, std::uint16_t recordType) {
    // Starting from a real query gives the right id, name and type, so only the header has to be
    // patched and the records added.
    QByteArray a = DnsMessage::query(id, name, type);
    // Bytes 2 and 3 are the flags, high byte first: 0x8183 is stored as 81 83.
    a[2] = char(flags >> 8);
    a[3] = char(flags & 0xFF);
    // The answer count fills bytes 6 and 7; only the low one is set, so records must stay below
    // 256.
    a[7] = char(records);
    for (int i = 0; i < records; ++i) {
        a += hex("c00c"); // the question's name
        // recordType may differ from the type asked for, which is how a reply holding only a CNAME
        // is built. The rest of the record is fixed: class IN, 60 seconds to live, and four bytes
        // of data, 127.0.0.1.
        a += char(recordType >> 8);
        a += char(recordType & 0xFF);
        a += hex("0001"
                 "0000003c"
                 "0004"
                 "7f000001");
    }
    return a;
}

TEST(DnsMessage, QueryIsOneRecursiveQuestion) {
    // Type 28 is AAAA, the 001c near the end. The flags 0100 ask for recursion, and the count
    // after them says one question. The name goes out in lower case as length and letters, 02
    // "up", 02 "nv", 04 "test", closed by a zero byte; the final dot adds no further label.
    EXPECT_EQ(DnsMessage::query(0x1234, QStringLiteral("Up.nv.test."), 28).toHex().toStdString(),
              "12340100000100000000000002757002"
              "6e7604746573740000"
              "1c0001");
}

struct Read {
    const char* name;
    QByteArray datagram;
    bool isAnswer;
    // This and records are compared only when isAnswer is true.
    int rcode;
    int records;
};

class DnsAnswers : public ::testing::TestWithParam<Read> {};

TEST_P(DnsAnswers, OnlyOursCounts) {
    // Every row is read against the same question: id 0x1234, up.nv.test, type 1, which is A.
    const auto a = DnsMessage::read(GetParam().datagram, 0x1234, QStringLiteral("up.nv.test"), 1);
    ASSERT_EQ(a.has_value(), GetParam().isAnswer);
    if (a) {
        EXPECT_EQ(a->rcode, GetParam().rcode);
        EXPECT_EQ(a->records, GetParam().records);
    }
}

const QString kName = QStringLiteral("up.nv.test");

// The low four bits of the flags are the rcode, so 0x8183 gives 3; 0x0100 lacks the response bit
// and is no answer. A CNAME, type 5, is not counted as a record of type A. A record two bytes
// short spoils the message, unless the flags say it was truncated: 0x8380 has that bit, and the
// message is accepted with no records. In PointerLoop the name at offset 12 points to offset 12,
// so following it must end in refusal, not run forever.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, DnsAnswers,
    ::testing::Values(
        Read{"OneA", answerTo(0x1234, kName, 1, 0x8180, 1, 1), true, 0, 1},
        Read{"NameInOtherCase", answerTo(0x1234, QStringLiteral("UP.nv.TEST"), 1, 0x8180, 1, 1),
             true, 0, 1},
        Read{"OnlyCname", answerTo(0x1234, kName, 1, 0x8180, 1, 5), true, 0, 0},
        Read{"NxDomain", answerTo(0x1234, kName, 1, 0x8183, 0, 1), true, 3, 0},
        Read{"ServFail", answerTo(0x1234, kName, 1, 0x8182, 0, 1), true, 2, 0},
        Read{"OtherId", answerTo(0x4321, kName, 1, 0x8180, 1, 1), false, 0, 0},
        Read{"NotAResponse", answerTo(0x1234, kName, 1, 0x0100, 1, 1), false, 0, 0},
        Read{"OtherQuestion", answerTo(0x1234, QStringLiteral("up.nv.tesT.x"), 1, 0x8180, 1, 1),
             false, 0, 0},
        Read{"OtherType", answerTo(0x1234, kName, 28, 0x8180, 1, 1), false, 0, 0},
        Read{"CutRecord", answerTo(0x1234, kName, 1, 0x8180, 1, 1).chopped(2), false, 0, 0},
        Read{"CutButTruncated", answerTo(0x1234, kName, 1, 0x8380, 1, 1).chopped(2), true, 0, 0},
        Read{"PointerLoop",
             hex("123481800001000100000000"
                 "c00c"
                 "00010001"),
             false, 0, 0},
        Read{"Short", hex("1234"), false, 0, 0},
        Read{"TooLong", answerTo(0x1234, kName, 1, 0x8180, 1, 1) + QByteArray(5000, '\0'), false, 0,
             0}),
    [](const auto& info) { return std::string(info.param.name); });

// A code without a name of its own is shown by its number.
TEST(DnsMessage, RcodesByName) {
    EXPECT_EQ(DnsMessage::rcodeName(3).toStdString(), "NXDOMAIN");
    EXPECT_EQ(DnsMessage::rcodeName(2).toStdString(), "SERVFAIL");
    EXPECT_EQ(DnsMessage::rcodeName(12).toStdString(), "RCODE 12");
}

struct Head {
    const char* name;
    // Fed one after another, as a socket might deliver them.
    std::vector<QByteArray> pieces;
    HttpResponseHead::State state;
    // Status, length and body are compared only for rows that end in Done.
    int status;
    std::optional<qint64> length;
    QByteArray body;
};

class HttpHeads : public ::testing::TestWithParam<Head> {};

TEST_P(HttpHeads, ReadAsTheyCome) {
    HttpResponseHead h;
    // Feeding goes on after the head is complete: bytes past the empty line have to be kept for
    // takeBody, whether they share a piece with the head or come later.
    for (const QByteArray& p : GetParam().pieces)
        h.feed(p);
    EXPECT_EQ(h.state(), GetParam().state) << h.problem().toStdString();
    if (h.state() == HttpResponseHead::State::Done) {
        EXPECT_EQ(h.status(), GetParam().status);
        EXPECT_EQ(h.contentLength(), GetParam().length);
        EXPECT_EQ(h.takeBody(), GetParam().body);
    }
}

using S = HttpResponseHead::State;

// InterimSkipped expects 301, as a 100 only announces the real answer. With chunked transfer the
// Content-Length is ignored and no length is given. Partial is still waiting, not wrong.
// EndlessLine has 20000 bytes with no line end, while TooManyLines adds just 200 lines of 6 bytes,
// 1200 in all, so it is their number that is refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpHeads,
    ::testing::Values(
        Head{
            "Whole", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n"}, S::Done, 200, 3, "ok\n"},
        Head{"ByteByByte",
             [] {
                 // One byte per piece puts a break at every possible place, inside the status as
                 // well as between the two line ends. The lines end in a bare line feed, which is
                 // accepted too.
                 std::vector<QByteArray> v;
                 for (char c : QByteArray("HTTP/1.0 503 Busy\nX: y\n\nz"))
                     v.push_back(QByteArray(1, c));
                 return v;
             }(),
             S::Done, 503, std::nullopt, "z"},
        Head{"NoReason", {"HTTP/1.1 204\r\n\r\n"}, S::Done, 204, std::nullopt, ""},
        Head{"InterimSkipped",
             {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 301 Moved\r\n\r\n"},
             S::Done,
             301,
             std::nullopt,
             ""},
        Head{"ChunkedHasNoLength",
             {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n"},
             S::Done,
             200,
             std::nullopt,
             ""},
        Head{"NotHttp", {"SSH-2.0-OpenSSH_9.2\r\n"}, S::Bad, 0, std::nullopt, ""},
        Head{"BadCode", {"HTTP/1.1 2x0 OK\r\n"}, S::Bad, 0, std::nullopt, ""},
        Head{"Partial", {"HTTP/1.1 200 OK\r\nServer: x"}, S::More, 0, std::nullopt, ""},
        Head{"EndlessLine",
             {QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(20000, 'a')},
             S::Bad,
             0,
             std::nullopt,
             ""},
        Head{"TooManyLines",
             {"HTTP/1.1 200 OK\r\n" + QByteArray("X: y\r\n").repeated(200)},
             S::Bad,
             0,
             std::nullopt,
             ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
