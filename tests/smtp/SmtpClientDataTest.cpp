// Message transmission against a real SMTP server (aiosmtpd on 127.0.0.1).
#include "fixtures/AiosmtpdServer.h"
#include "platform/Clock.h"
#include "smtp/AsyncSocket.h"
#include "smtp/GmtDate.h"
#include "smtp/SmtpTestSupport.h"
#include "support/FixedClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Sends messages through the client to a live local SMTP server and compares the envelope and
// bytes the server recorded with what the properties and handlers should produce. SetUp starts the
// server first, because the client takes its port from the started server, and installs a fixed
// clock so that the Date line is predictable. Tests set properties, then either call SendOne or
// drive the requests from OnRequestDone, and read the outcome back through SentMessage. Server,
// clock and client belong to one test and are built anew for the next.
class SmtpClientDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        Clock::setCurrent(&clock);
        client = std::make_unique<RecordingClient>(server.port());
        client->SetRcptName({QStringLiteral("to@example.net")});
    }
    // Runs before the members are destroyed, and after a failed SetUp too, so the process-wide
    // clock is not left pointing at this fixture's FixedClock.
    void TearDown() override { Clock::setCurrent(nullptr); }

    // One whole exchange, each request started once the previous one has completed.
    void SendOne() {
        // Quit ends the session, which is why a test can call SendOne twice: the second round
        // connects anew.
        for (auto request :
             {&TSmtpClientBase::Connect, &TSmtpClientBase::Helo, &TSmtpClientBase::MailFrom,
              &TSmtpClientBase::RcptTo, &TSmtpClientBase::Data, &TSmtpClientBase::Quit}) {
            // A failed ASSERT leaves SendOne but not the calling test, whose later expectations
            // still run.
            ASSERT_TRUE(client->Run(request));
            // Completion code 0 stands for success; a refusal carries the server's own number,
            // such as 550.
            ASSERT_EQ(client->Last().code, 0) << client->LastResponse().toStdString();
        }
    }
    // Returns the newest message, or an empty one when none arrived, since last() must not be
    // called on an empty list. Waiting for one message suits a single send; tests that send two
    // wait for 2 themselves, or the newest could still be the first.
    AiosmtpdServer::Message SentMessage() {
        EXPECT_TRUE(server.waitForMessages(1));
        const auto all = server.messages();
        return all.isEmpty() ? AiosmtpdServer::Message{} : all.last();
    }
    // Built with GmtDateText itself, so the tests pin the place of the date and the clock it comes
    // from, not how GmtDateText formats it.
    QByteArray DateLine() const { return "Date: " + GmtDateText(clock.now()).toLatin1() + "\r\n"; }

    AiosmtpdServer server;
    FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))};
    // Declared last and so destroyed first, while the server and the clock still exist.
    std::unique_ptr<RecordingClient> client;
};

// Each completion starts the next request from inside the handler, so the client must already
// accept a new request when OnRequestDone runs.
TEST_F(SmtpClientDataTest, SmsAlertArrivesByteForByte) {
    // Driven from the completion handler, as the alert dispatch does.
    const QString address = QStringLiteral("359881234567@sms.example.net");
    client->SetHdrTo(address);
    // Replaces the recipient from SetUp. The envelope address and the To header are separate
    // properties; neither follows from the other.
    client->SetRcptName({address});
    // The leading dot has to be doubled on the wire and the two spaces kept, which gives "..OT:
    // link  down".
    client->SetMailMessage({QStringLiteral(".OT: link  down")});
    // This handler takes the place of whatever was set before, so it fills done itself; the wait
    // and the count of 6 below depend on that.
    client->OnRequestDone = [&](TSmtpClientBase* c, TSmtpRequest rq, quint16 code) {
        client->done.append({rq, code});
        // A failure returns from the handler before the next request is started, so the chain
        // stops and the wait for smtpQuit fails as well.
        ASSERT_EQ(code, 0) << c->LastResponse().toStdString();
        switch (rq) {
        case smtpConnect:
            c->Helo();
            break;
        case smtpHelo:
            c->MailFrom();
            break;
        case smtpMailFrom:
            c->RcptTo();
            break;
        case smtpRcptTo:
            c->Data();
            break;
        case smtpData:
            c->Quit();
            break;
        default:
            break;
        }
    };
    client->Connect();
    ASSERT_TRUE(testfs::waitFor([&] { return client->Last().rq == smtpQuit; }));
    // Six requests give six completions: DATA and the closing dot are two commands on the wire but
    // one request.
    EXPECT_EQ(client->done.size(), 6);
    EXPECT_FALSE(client->Connected());

    const AiosmtpdServer::Message m = SentMessage();
    EXPECT_EQ(m.helo, TAsyncSocket::LocalHostName());
    EXPECT_EQ(m.mailFrom, QStringLiteral("<>")); // the null sender, as aiosmtpd records it
    EXPECT_EQ(m.rcptTos, QStringList{address});
    // Properties that were not set, such as From and Subject, leave no header line behind.
    const QByteArray expected = "To: 359881234567@sms.example.net\r\n"
                                "Mime-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n" +
                                DateLine() +
                                "X-Mailer: Netvigil SMTP Component V1.0\r\n"
                                "\r\n"
                                "..OT: link  down\r\n";
    EXPECT_EQ(m.wire, expected);
    EXPECT_EQ(client->commands,
              (QStringList{"HELO " + TAsyncSocket::LocalHostName(), "MAIL FROM:<>",
                           "RCPT TO:<" + address + ">", "DATA", ".", "QUIT"}));
}

// With own headers the client adds none, so the bytes are the body alone: wire shows the stuffed
// lines and content what remains once the server has undone the stuffing. Dots inside or at the
// end of a line stay as they are.
TEST_F(SmtpClientDataTest, BodyLinesAreDotStuffedAndCut) {
    client->SetOwnHeaders(true);
    // The 1500 characters are cut to 1023 and the other 477 are dropped, not moved to a new line.
    // The last entry goes out as three lines, and its middle "." is stuffed like any other; sent
    // bare, it would end the message and turn RSET into a command.
    client->SetMailMessage({QStringLiteral("."), QStringLiteral("..two"), QStringLiteral("ends."),
                            QStringLiteral("mid.dle"), QString(1500, u'a'),
                            QStringLiteral("a\r\n.\r\nRSET")});
    SendOne();
    const AiosmtpdServer::Message m = SentMessage();
    EXPECT_EQ(m.wire, "..\r\n...two\r\nends.\r\nmid.dle\r\n" + QByteArray(1023, 'a') +
                          "\r\na\r\n..\r\nRSET\r\n");
    // Three of the lines begin with a dot on the wire, and each has lost exactly one: "...two" is
    // "..two" again.
    EXPECT_EQ(m.content, ".\r\n..two\r\nends.\r\nmid.dle\r\n" + QByteArray(1023, 'a') +
                             "\r\na\r\n.\r\nRSET\r\n");
}

// A row sets just the properties it is about, on a client that is otherwise as SetUp left it.
// Empty headers means that nothing may come before Mime-Version.
struct HeaderCase {
    const char* name;
    std::function<void(TSmtpClientBase&)> set;
    QByteArray headers; // before Mime-Version
    const char* contentType;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes of the struct.
void PrintTo(const HeaderCase& k, std::ostream* os) {
    *os << k.name;
}

// Adds a parameter to the live-server fixture, so each case runs SetUp again and starts with a new
// server and client.
class SmtpClientHeaderTest : public SmtpClientDataTest,
                             public ::testing::WithParamInterface<HeaderCase> {};

// The whole wire text is compared, so an extra, missing or misplaced header line fails the case as
// surely as a wrong value.
TEST_P(SmtpClientHeaderTest, BuildsTheHeaderLinesFromTheProperties) {
    const HeaderCase& k = GetParam();
    k.set(*client);
    client->SetMailMessage({QStringLiteral("body")});
    SendOne();
    const QByteArray expected = k.headers + "Mime-Version: 1.0\r\nContent-Type: " + k.contentType +
                                "; charset=\"iso-8859-1\"\r\n" + DateLine() +
                                "X-Mailer: Netvigil SMTP Component V1.0\r\n\r\nbody\r\n";
    EXPECT_EQ(SentMessage().wire, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpClientHeaderTest,
    ::testing::Values(
        HeaderCase{"nothing_set", [](TSmtpClientBase&) {}, "", "text/plain"},
        HeaderCase{"blank_subject_kept_blank_reply_to_dropped",
                   [](TSmtpClientBase& c) {
                       // A blank subject is still sent: one space after the colon and the three of
                       // the value make the four expected.
                       c.SetHdrSubject(QStringLiteral("   "));
                       // For Reply-To, unlike Subject, a value of nothing but spaces counts as not
                       // set.
                       c.SetHdrReplyTo(QStringLiteral("   "));
                   },
                   "Subject:    \r\n", "text/plain"},
        HeaderCase{"sender_repeats_from",
                   [](TSmtpClientBase& c) { c.SetHdrFrom(QStringLiteral("me@example.net")); },
                   "From: me@example.net\r\nSender: me@example.net\r\n", "text/plain"},
        HeaderCase{
            "all_in_order",
            [](TSmtpClientBase& c) {
                // The trailing space must reach the header: a value that is not blank goes out as
                // given, untrimmed.
                c.SetHdrReplyTo(QStringLiteral("r@example.net "));
                c.SetHdrReturnPath(QStringLiteral("p@example.net"));
                c.SetHdrFrom(QStringLiteral("f@example.net"));
                c.SetHdrTo(QStringLiteral("t@example.net"));
                c.SetHdrCc(QStringLiteral("c@example.net"));
                c.SetHdrSubject(QStringLiteral("Hi"));
                // A sender of its own takes the place of the copy of From seen in the case above.
                c.SetHdrSender(QStringLiteral("s@example.net"));
            },
            "Reply-To: r@example.net \r\nReturn-Path: p@example.net\r\nFrom: f@example.net\r\n"
            "To: t@example.net\r\nCc: c@example.net\r\nSubject: Hi\r\nSender: s@example.net\r\n",
            "text/plain"},
        HeaderCase{"html",
                   [](TSmtpClientBase& c) {
                       c.SetContentType(smtpHTML);
                       // Setting the same type again must change nothing; a setter that toggled
                       // would fall back to text/plain here.
                       c.SetContentType(smtpHTML);
                   },
                   "", "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing at all may lie between DATA and the dot: even the blank line that separates header from
// body would show up in wire.
TEST_F(SmtpClientDataTest, OwnHeadersWithNoBodySendsDataThenTheDot) {
    client->SetOwnHeaders(true);
    SendOne();
    EXPECT_EQ(SentMessage().wire, QByteArray());
    EXPECT_TRUE(client->commands.contains(QStringLiteral(".")));
    EXPECT_EQ(client->commands.indexOf(QStringLiteral(".")),
              client->commands.indexOf(QStringLiteral("DATA")) + 1);
}

// Follows one message through three hooks: OnProcessHeader edits the header as a list,
// OnHeaderLine then sees its lines one by one as they go out, and OnGetData adds body lines after
// those of SetMailMessage.
TEST_F(SmtpClientDataTest, HandlersShapeTheHeaderAndProvideTheBody) {
    client->OnProcessHeader = [](TSmtpClientBase*, QStringList& lines) {
        // An appended line has to come out after X-Mailer and still ahead of the blank separator.
        lines.append(QStringLiteral("X-Test: 1"));
        lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Date:")); });
    };
    QStringList seen;
    client->OnHeaderLine = [&](TSmtpClientBase*, QString& line, int size) {
        // The size is one more than the text that fits: the 2000 characters set below come out as
        // 1023, the limit OnGetData gets as maxLen.
        EXPECT_EQ(size, 1024);
        seen.append(line);
        if (line.startsWith(QLatin1String("X-Mailer:")))
            line = QString(2000, u'm'); // longer than the buffer: cut to 1023
    };
    QList<int> lineNums;
    // n counts the calls from 1 and ignores the body line already sent. The third call clears
    // more, which ends the body, and nothing is sent for that call, so "provided 2" is the last
    // line.
    client->OnGetData = [&](TSmtpClientBase*, int n, QString& line, int maxLen, bool& more) {
        EXPECT_EQ(maxLen, 1023);
        EXPECT_TRUE(more);
        lineNums.append(n);
        if (n <= 2)
            line = QStringLiteral("provided %1").arg(n);
        else
            more = false;
    };
    client->SetMailMessage({QStringLiteral("first")});
    SendOne();
    EXPECT_EQ(SentMessage().wire,
              "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n" +
                  QByteArray(1023, 'm') +
                  "\r\nX-Test: 1\r\n\r\nfirst\r\nprovided 1\r\nprovided 2\r\n");
    EXPECT_EQ(lineNums, (QList<int>{1, 2, 3}));
    // Mime-Version, Content-Type, X-Mailer, X-Test and the separator; Date was removed before this
    // hook ran.
    EXPECT_EQ(seen.size(), 5); // with the empty separator line
}

// An exception from OnGetData ends the body like a cleared more. The dot is still sent and Data
// completes with 0, as SendOne asserts, so the server stores the lines provided before the throw.
TEST_F(SmtpClientDataTest, ProviderFailureEndsTheBodyAndClosesTheMessage) {
    client->SetOwnHeaders(true);
    client->OnGetData = [](TSmtpClientBase*, int n, QString& line, int, bool&) {
        if (n == 2)
            throw std::runtime_error("disk gone");
        line = QStringLiteral("line %1").arg(n);
    };
    SendOne();
    EXPECT_EQ(SentMessage().wire, QByteArray("line 1\r\n"));
}

// The accented letter is the single byte E9 in the default character set and the pair C3 A9 in
// UTF-8. One client sends both, so a change of the character set has to apply to the next message.
TEST_F(SmtpClientDataTest, TextGoesOutInTheCharSet) {
    client->SetOwnHeaders(true);
    client->SetMailMessage({QStringLiteral("caf\u00e9")});
    SendOne();
    client->SetCharSet(QStringLiteral("utf-8"));
    SendOne();
    // The first exchange was complete before the second began, so index 0 is the message in the
    // default character set.
    ASSERT_TRUE(server.waitForMessages(2));
    EXPECT_EQ(server.messages().at(0).wire, QByteArray("caf\xe9\r\n"));
    EXPECT_EQ(server.messages().at(1).wire, QByteArray("caf\xc3\xa9\r\n"));
}

// Uses a server of its own that refuses one address; the fixture's server takes no part.
TEST_F(SmtpClientDataTest, RefusedRecipientIsReported) {
    AiosmtpdServer refusing({QStringLiteral("--reject-rcpt"), QStringLiteral("no@example.net")});
    ASSERT_TRUE(refusing.start()) << refusing.error().toStdString();
    RecordingClient c(refusing.port());
    c.SetRcptName({QStringLiteral("no@example.net")});
    for (auto request :
         {&TSmtpClientBase::Connect, &TSmtpClientBase::Helo, &TSmtpClientBase::MailFrom})
        ASSERT_TRUE(c.Run(request));
    // Run returns true once the request has completed, even if it was refused, so the refusal is
    // read from Last().
    ASSERT_TRUE(c.Run(&TSmtpClientBase::RcptTo));
    EXPECT_EQ(c.Last(), (Done{smtpRcptTo, 550}));
    EXPECT_TRUE(c.ErrorMessage().startsWith(QLatin1String("550 ")));
}

// --- line breaks inside values -----------------------------------------------------------------

const QString kSmuggled = QStringLiteral("x@example.net>\r\nRCPT TO:<evil@example.net>\r\n"
                                         "DATA\r\n\r\nsmuggled\r\n.\r\nQUIT");

// set puts the line break into a property of a connected client, and request is the call that has
// to refuse it.
struct CommandBreak {
    const char* name;
    std::function<void(TSmtpClientBase&)> set;
    void (TSmtpClientBase::*request)();
};

// The refusal must be thrown by the call itself, before a byte is sent, and must leave the session
// usable. A new client for each case keeps one case's values out of the next.
TEST_F(SmtpClientDataTest, LineBreakInACommandArgumentIsRefusedAndNothingIsSent) {
    // CR LF, a lone LF and a lone CR each count as a line break.
    const CommandBreak cases[] = {
        {"FromName", [](TSmtpClientBase& c) { c.SetFromName(kSmuggled); },
         &TSmtpClientBase::MailFrom},
        {"second RcptName entry",
         [](TSmtpClientBase& c) {
             // The first entry is good, yet no command may be sent: the whole list has to be
             // checked before the first RCPT TO goes out.
             c.SetRcptName({QStringLiteral("a@example.net"), kSmuggled});
         },
         &TSmtpClientBase::RcptTo},
        {"SignOn", [](TSmtpClientBase& c) { c.SetSignOn(QStringLiteral("me\nRSET")); },
         &TSmtpClientBase::Helo},
        {"HdrTo for VRFY", [](TSmtpClientBase& c) { c.SetHdrTo(QStringLiteral("a\rb")); },
         &TSmtpClientBase::Vrfy},
    };
    for (const CommandBreak& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient probe(server.port());
        // Without a connection Helo would throw a different SmtpException, and the line break
        // would not be what is tested.
        ASSERT_TRUE(probe.Run(&TSmtpClientBase::Connect));
        c.set(probe);
        try {
            (probe.*c.request)();
            // Unlike FAIL, this does not return, so the checks on the session still run.
            ADD_FAILURE() << "accepted";
        } catch (const SmtpException& e) {
            EXPECT_TRUE(QByteArray(e.what()).startsWith("Line break in SMTP command: "))
                << e.what();
        }
        EXPECT_TRUE(probe.commands.isEmpty());
        EXPECT_EQ(probe.State(), smtpReady);
        // The session goes on as if the request had not been made.
        probe.SetSignOn(QStringLiteral("me"));
        // Needs the plain sign-on set just above; in the SignOn case the broken value would make
        // this call throw again.
        ASSERT_TRUE(probe.Run(&TSmtpClientBase::Helo));
        EXPECT_EQ(probe.Last(), (Done{smtpHelo, 0}));
    }
}

// Data checks the header values before it sends DATA, so after the exception the session still
// stands behind RCPT TO, and a corrected value can be sent without a new MAIL FROM.
TEST_F(SmtpClientDataTest, LineBreakInAHeaderValueIsRefusedBeforeData) {
    SendOne(); // a first message, so the server's count is known
    client->SetHdrTo(QStringLiteral("to@example.net\r\n\r\nsmuggled\r\n.\r\nMAIL FROM:<x>"));
    for (auto request : {&TSmtpClientBase::Connect, &TSmtpClientBase::Helo,
                         &TSmtpClientBase::MailFrom, &TSmtpClientBase::RcptTo})
        ASSERT_TRUE(client->Run(request));
    // Taken after RCPT TO, so a command sent by the refused Data would show as a difference.
    const qsizetype sent = client->commands.size();
    try {
        client->Data();
        FAIL() << "Data accepted a header value with line breaks";
    } catch (const SmtpException& e) {
        // The text names the header but does not repeat the value.
        EXPECT_STREQ(e.what(), "Line break in header value: To");
    }
    EXPECT_EQ(client->commands.size(), sent);
    client->SetHdrTo(QStringLiteral("to@example.net"));
    ASSERT_TRUE(client->Run(&TSmtpClientBase::Data));
    EXPECT_EQ(client->Last(), (Done{smtpData, 0}));
    ASSERT_TRUE(server.waitForMessages(2));
    // A third message would mean that part of the refused value had been read as commands.
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_FALSE(server.messages().last().content.contains("smuggled"));
}

// Line breaks in text added by a handler are not refused, as those in a property are, but folded:
// the part after a break goes out behind a tab and so belongs to the same header.
TEST_F(SmtpClientDataTest, LineBreaksAddedByHandlersOnlyContinueTheHeaderLine) {
    client->SetOwnHeaders(false);
    client->OnProcessHeader = [](TSmtpClientBase*, QStringList& lines) {
        lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Date:")); });
        // Behind its tab the "." no longer stands alone on a line, so it cannot end the message,
        // and the RCPT TO remains header text.
        lines.append(QStringLiteral("X-One: a\r\n.\r\nRCPT TO:<evil@example.net>"));
        // The two LFs become one break, so no blank line ends the header early; "folded" already
        // has its tab and gets no second one; the trailing CR LF adds nothing.
        lines.append(QStringLiteral("X-Two: b\n\nc\r\n\tfolded\r\n"));
    };
    client->SetMailMessage({QStringLiteral("body")});
    SendOne();
    const AiosmtpdServer::Message m = SentMessage();
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_EQ(m.rcptTos, QStringList{QStringLiteral("to@example.net")});
    EXPECT_EQ(m.wire, "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                      "X-Mailer: Netvigil SMTP Component V1.0\r\n"
                      "X-One: a\r\n\t.\r\n\tRCPT TO:<evil@example.net>\r\n"
                      "X-Two: b\r\n\tc\r\n\tfolded\r\n"
                      "\r\nbody\r\n");
}

} // namespace
