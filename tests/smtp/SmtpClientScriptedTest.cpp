// The client against a scripted server: the edge cases a real server won't produce on demand.
#include "fixtures/ScriptedSmtpServer.h"
#include "fixtures/TestCertificates.h"
#include "smtp/AsyncSocket.h"
#include "smtp/SmtpTestSupport.h"
#include "smtp/SmtpTexts.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using S = ScriptedSmtpServer;
// Used as the first step of a script. A step holds the start of the client line it answers, the
// reply, and optionally what the server does next; an empty start, as with the banner, means the
// reply is sent without waiting for a line.
const QByteArray kBanner = "220 scripted ESMTP\r\n";

// Connects and checks the banner was accepted.
void ConnectOk(RecordingClient& c) {
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    ASSERT_EQ(c.Last(), (Done{smtpConnect, 0})) << c.LastResponse().toStdString();
    ASSERT_TRUE(c.Connected());
}

// A hyphen after the code announces further lines and a space marks the last one, so HELO may
// complete only at "250 third". The lines are still reported one by one, and LastResponse keeps
// the last.
TEST(SmtpClientScriptedTest, MultiLineReplyCompletesOnceAfterItsLastLine) {
    S server({{{}, kBanner}, {"HELO", "250-first\r\n250-second\r\n250 third\r\n"}});
    RecordingClient c(server.port());
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    testfs::waitFor([] { return false; }, 100); // a second completion would show up here
    EXPECT_EQ(c.done, (QList<Done>{{smtpConnect, 0}, {smtpHelo, 0}}));
    // mid(1) steps over the banner, which is recorded as a response too.
    EXPECT_EQ(c.responses.mid(1), (QStringList{"250-first", "250-second", "250 third"}));
    EXPECT_TRUE(c.display.contains(QStringLiteral("< 250-second")));
    EXPECT_EQ(c.LastResponse(), QStringLiteral("250 third"));
    // The completion must not arrive while the Helo() call is still running, since a handler may
    // start the next request.
    EXPECT_FALSE(c.doneInsideCall);
}

TEST(SmtpClientScriptedTest, MultiLineBannerIsAccepted) {
    S server({{{}, "220-welcome\r\n220-more\r\n220 ready\r\n"}});
    RecordingClient c(server.port());
    ConnectOk(c);
    // Once for the whole banner, not once for each of its three lines.
    EXPECT_EQ(c.connected, 1);
    EXPECT_EQ(c.responses.size(), 3);
}

// The server sends two complete replies at once. Both lines must be handled before the connect is
// reported, so the handler already finds the second one recorded.
TEST(SmtpClientScriptedTest, TwoRepliesInOneReadAreHandledInOrderInOneNotification) {
    S server({{{}, kBanner + "250 pipelined\r\n"}});
    RecordingClient c(server.port());
    QStringList seenAtCompletion;
    c.OnRequestDone = [&](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        c.done.append({rq, code});
        // Copied inside the handler: read after the wait, the list would hold both lines even if
        // the completion had come between them.
        seenAtCompletion = c.responses;
    };
    ConnectOk(c);
    EXPECT_EQ(seenAtCompletion, (QStringList{"220 scripted ESMTP", "250 pipelined"}));
}

// The fourth member of a step is where the reply is split: "220 s" is 5 bytes, and "250 split
// here" is 14, which leaves just the CR LF for the second part. A line that looks whole must still
// wait for its CR LF.
TEST(SmtpClientScriptedTest, ReplySplitAcrossReadsCompletesWhenItsCrLfArrives) {
    S server({{{}, kBanner, S::None, 5}, {"HELO", "250 split here\r\n", S::None, 14}});
    RecordingClient c(server.port());
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 0}));
    EXPECT_EQ(c.responses, (QStringList{"220 scripted ESMTP", "250 split here"}));
}

// The script leaves the line open after its 421, so the one closing counted here is the client's
// own. The completion carries 10004 instead of 421, and the server's text is kept in ErrorMessage.
TEST(SmtpClientScriptedTest, BannerOtherThan220ClosesAndReports10004) {
    S server({{{}, "421 too busy\r\n"}});
    RecordingClient c(server.port());
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 10004}));
    EXPECT_EQ(c.ErrorMessage(), QStringLiteral("421 too busy"));
    EXPECT_EQ(c.closed, 1);
    EXPECT_EQ(c.connected, 0);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.State(), smtpReady);
}

// One RcptTo() sends a command for each entry and goes on after a refusal. It completes once, with
// the result of the last reply: 550 followed by 251 gives 0. The earlier refusal can still be read
// from ErrorMessage.
TEST(SmtpClientScriptedTest, RcptToTriesEveryEntryAndReportsTheLast) {
    S server({{{}, kBanner},
              {"RCPT TO:<first@example.net>", "550 no such user\r\n"},
              {"RCPT TO:<second@example.net>", "251 will forward\r\n"}});
    RecordingClient c(server.port());
    ConnectOk(c);
    // Outer spaces are trimmed, and an address that already has angle brackets gets no second
    // pair.
    c.SetRcptName({QStringLiteral("first@example.net"), QStringLiteral("  <second@example.net> ")});
    ASSERT_TRUE(c.Run(&TSmtpClientBase::RcptTo));
    // The connect and a single completion for both recipients.
    EXPECT_EQ(c.done.size(), 2);
    EXPECT_EQ(c.Last(), (Done{smtpRcptTo, 0}));
    EXPECT_EQ(c.ErrorMessage(), QStringLiteral("550 no such user"));
    EXPECT_EQ(server.transcript(),
              (QList<QByteArray>{"RCPT TO:<first@example.net>", "RCPT TO:<second@example.net>"}));
}

TEST(SmtpClientScriptedTest, MailFromFormatsTheSender) {
    struct Case {
        QString from;
        QByteArray line;
    };
    // No sender gives the null sender <>, a bare address is trimmed and put in brackets, and text
    // that already holds a bracketed address is just trimmed.
    const Case cases[] = {
        {QString(), "MAIL FROM:<>"},
        {QStringLiteral(" a@example.net "), "MAIL FROM:<a@example.net>"},
        {QStringLiteral("  Alert <a@example.net>  "), "MAIL FROM:Alert <a@example.net>"}};
    for (const Case& k : cases) {
        // The step matches on MAIL alone, so a badly formatted line is answered as well and the
        // transcript shows what was wrong with it.
        S server({{{}, kBanner}, {"MAIL", "250 ok\r\n"}});
        RecordingClient c(server.port());
        ConnectOk(c);
        c.SetFromName(k.from);
        ASSERT_TRUE(c.Run(&TSmtpClientBase::MailFrom));
        EXPECT_EQ(c.Last(), (Done{smtpMailFrom, 0}));
        EXPECT_EQ(server.transcript(), QList<QByteArray>{k.line});
    }
}

TEST(SmtpClientScriptedTest, SimpleCommandsSendTheirLines) {
    struct Case {
        void (TSmtpClientBase::*request)();
        QString signOn;
        QByteArray line;
        QByteArray reply;
        // HELO and RSET turn 250 into 0, while the 252 to VRFY is handed on as it is.
        Done done;
    };
    // With no sign-on set HELO sends the local host's name, so the expected line has to be built
    // at run time.
    const QByteArray local = TAsyncSocket::LocalHostName().toLatin1();
    const Case cases[] = {
        {&TSmtpClientBase::Helo, {}, "HELO " + local, "250 hi\r\n", {smtpHelo, 0}},
        {&TSmtpClientBase::Helo,
         QStringLiteral("alerts"),
         "HELO alerts",
         "250 hi\r\n",
         {smtpHelo, 0}},
        {&TSmtpClientBase::Vrfy, {}, "VRFY who@example.net", "252 maybe\r\n", {smtpVrfy, 252}},
        {&TSmtpClientBase::Rset, {}, "RSET", "250 reset\r\n", {smtpRset, 0}},
    };
    for (const Case& k : cases) {
        S server({{{}, kBanner}, {k.line, k.reply}});
        RecordingClient c(server.port());
        c.SetSignOn(k.signOn);
        // VRFY takes its argument from this property; the HELO and RSET rows do not use it.
        c.SetHdrTo(QStringLiteral("who@example.net"));
        ConnectOk(c);
        ASSERT_TRUE(c.Run(k.request));
        EXPECT_EQ(c.Last(), k.done) << k.line.constData();
        EXPECT_EQ(server.transcript(), QList<QByteArray>{k.line});
        EXPECT_EQ(c.commands, QStringList{QString::fromLatin1(k.line)});
        EXPECT_TRUE(c.display.contains("> " + QString::fromLatin1(k.line)));
    }
}

// After a refused DATA the server is still reading commands, so neither the text nor the dot may
// follow. QUIT as the very next line of the transcript proves it.
TEST(SmtpClientScriptedTest, RefusedDataSendsNoMessageLine) {
    S server({{{}, kBanner}, {"DATA", "554 no thanks\r\n"}, {"QUIT", "221 bye\r\n", S::Close}});
    RecordingClient c(server.port());
    ConnectOk(c);
    c.SetMailMessage({QStringLiteral("body")});
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Data));
    EXPECT_EQ(c.Last(), (Done{smtpData, 554}));
    EXPECT_EQ(c.ErrorMessage(), QStringLiteral("554 no thanks"));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit));
    EXPECT_EQ(c.Last(), (Done{smtpQuit, 0}));
    EXPECT_EQ(server.transcript(), (QList<QByteArray>{"DATA", "QUIT"}));
}

// The server judges the message only after the dot, so Data() completes with that reply and not
// with the 354 before it.
TEST(SmtpClientScriptedTest, RefusedFinalDotReportsItsCode) {
    S server({{{}, kBanner}, {"DATA", "354 go\r\n"}, {".", "552 too big\r\n"}});
    RecordingClient c(server.port());
    ConnectOk(c);
    c.SetMailMessage({QStringLiteral("body")});
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Data));
    EXPECT_EQ(c.Last(), (Done{smtpData, 552}));
    EXPECT_EQ(c.State(), smtpReady);
}

// The server leaves at the first header line, while the client has some 2000 lines to send. A
// failed write and the closing itself could both end the request, yet it must complete once, with
// 10004 for either way of closing.
TEST(SmtpClientScriptedTest, ServerClosingDuringDataReports10004) {
    for (S::Action how : {S::Close, S::Abort}) {
        S server({{{}, kBanner}, {"DATA", "354 go\r\n"}, {"To:", {}, how}});
        RecordingClient c(server.port());
        ConnectOk(c);
        // Makes "To:" the first line of the message, which is what triggers the closing step.
        c.SetHdrTo(QStringLiteral("x@example.net"));
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        c.SetMailMessage(lines);
        ASSERT_TRUE(c.Run(&TSmtpClientBase::Data));
        EXPECT_EQ(c.Last(), (Done{smtpData, 10004}));
        EXPECT_FALSE(c.Connected());
        EXPECT_EQ(c.State(), smtpReady);
        testfs::waitFor([] { return false; }, 100);
        EXPECT_EQ(c.done.size(), 2); // one completion only
    }
}

// One event gives two codes: the request completes with 10004, and the notification of the closing
// carries the socket error 10054.
TEST(SmtpClientScriptedTest, ResetByThePeerIsReportedAs10054) {
    S server({{{}, kBanner}, {"HELO", "", S::Reset}});
    RecordingClient c(server.port());
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 10004}));
    EXPECT_EQ(c.closedErrors, QList<quint16>{10054});
    EXPECT_FALSE(c.Connected());
}

// What counts is that the session is over: even a 500 in answer to QUIT completes with 0 once the
// connection is closed.
TEST(SmtpClientScriptedTest, QuitCompletesWhenTheServerCloses) {
    for (const QByteArray& reply : {QByteArray("221 bye\r\n"), QByteArray("500 what?\r\n")}) {
        S server({{{}, kBanner}, {"QUIT", reply, S::Close}});
        RecordingClient c(server.port());
        ConnectOk(c);
        ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit));
        EXPECT_EQ(c.Last(), (Done{smtpQuit, 0})) << reply.constData();
        EXPECT_EQ(c.closed, 1);
        EXPECT_FALSE(c.Connected());
    }
}

// With no session there is nothing to send, but Quit still reports through OnRequestDone, and
// after the call has returned, so a caller that waits for the completion needs no special case.
TEST(SmtpClientScriptedTest, QuitWhileNotConnectedCompletesThroughTheEventLoop) {
    // The port does not matter, since no connection is attempted.
    RecordingClient c(1);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit));
    EXPECT_FALSE(c.doneInsideCall);
    EXPECT_EQ(c.Last(), (Done{smtpQuit, 0}));
}

// Wrong calls throw at once and complete nothing: at the end done holds just the connect and the
// aborted HELO.
TEST(SmtpClientScriptedTest, MisuseRaisesItsExceptions) {
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    // Turns the outcome into text, so that a call which fails to throw shows up as "no exception"
    // in the comparison.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const SmtpException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { c.Helo(); }), SmtpTexts::kNotConnected);
    // The client is not connected here either, yet the empty list is what gets reported: it is
    // checked before the connection.
    EXPECT_EQ(message([&] { c.RcptTo(); }), SmtpTexts::kRcptListEmpty);
    ConnectOk(c);
    EXPECT_EQ(message([&] { c.Connect(); }), SmtpTexts::kAlreadyConnected);
    c.Helo(); // the silent server leaves it waiting
    EXPECT_EQ(message([&] { c.Helo(); }), SmtpTexts::kNotReady);
    EXPECT_EQ(message([&] { c.Data(); }), SmtpTexts::kNotReady);
    // Ends the HELO still waiting for its answer. The state is free again, but the completion
    // arrives through the event loop and has to be waited for.
    c.Abort();
    ASSERT_TRUE(testfs::waitFor([&] { return c.done.size() == 2; }));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 10004}));
    EXPECT_EQ(c.State(), smtpReady);
}

TEST(SmtpClientScriptedTest, NothingListeningReports10061) {
    quint16 port;
    {
        // Port 0 lets the system choose a free port; leaving the block closes the listener, so the
        // number is known but nobody answers on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    RecordingClient c(port);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 10061}));
    // No server has spoken, so the client words the failure itself, in the form of a 500 reply.
    EXPECT_EQ(c.LastResponse(), QStringLiteral("500 Connection refused (Winsock error #10061)"));
    EXPECT_EQ(c.ErrorMessage(), c.LastResponse());
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.State(), smtpReady);
}

// A port name that cannot be converted is reported as a completion with 10022, whereas an empty
// host makes Connect throw.
TEST(SmtpClientScriptedTest, UnknownPortNameFailsTheConnectWithTheExceptionText) {
    RecordingClient c;
    c.SetPort(QStringLiteral("nosuchservice"));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 10022}));
    EXPECT_EQ(c.LastResponse(),
              QStringLiteral("500 SocketException: Cannot convert port 'nosuchservice'"));
}

// The first connect would succeed without any binding as well. The second client shows that the
// address is really used, because one this machine does not have makes the connect fail with
// 10049.
TEST(SmtpClientScriptedTest, LocalAddrIsBoundBeforeTheConnect) {
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    c.SetLocalAddr(QStringLiteral("127.0.0.1"));
    ConnectOk(c);

    RecordingClient elsewhere(server.port());
    elsewhere.SetLocalAddr(QStringLiteral("192.0.2.1")); // not an address of this machine
    ASSERT_TRUE(elsewhere.Run(&TSmtpClientBase::Connect));
    EXPECT_EQ(elsewhere.Last(), (Done{smtpConnect, 10049}));
    EXPECT_EQ(elsewhere.LastResponse(),
              QStringLiteral("500 SocketException: Cannot bind to local address '192.0.2.1'"));
}

TEST(SmtpClientScriptedTest, HostNameIsLookedUp) {
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    // A name in place of the numeric address sends Connect through the lookup before the socket is
    // opened.
    c.SetHost(QStringLiteral("localhost"));
    ConnectOk(c);
}

TEST(SmtpClientScriptedTest, StateChangesAreReportedInOrder) {
    S server({{{}, kBanner}, {"HELO", "250 hi\r\n"}});
    RecordingClient c(server.port());
    QList<TSmtpState> states;
    c.OnStateChange = [&](TSmtpClientBase* sender) { states.append(sender->State()); };
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    // Connect accounts for the first five states, and smtpDnsLookup is among them although the
    // host is numeric. HELO adds the wait and the return to smtpReady.
    EXPECT_EQ(states,
              (QList<TSmtpState>{smtpDnsLookup, smtpConnecting, smtpWaitingBanner, smtpConnected,
                                 smtpReady, smtpWaitingResponse, smtpReady}));
}

// Given a host name, Connect returns with the lookup still pending, and that is where Abort
// strikes. The state is ready at once, while the completion follows from the event loop.
TEST(SmtpClientScriptedTest, AbortDuringTheLookupCompletesTheConnectWith10004) {
    RecordingClient c(1);
    c.SetHost(QStringLiteral("localhost"));
    c.Connect();
    EXPECT_EQ(c.State(), smtpDnsLookup);
    c.Abort();
    EXPECT_EQ(c.State(), smtpReady);
    ASSERT_TRUE(testfs::waitFor([&] { return !c.done.isEmpty(); }));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 10004}));
    testfs::waitFor([] { return false; }, 300); // the lookup's own result is dropped
    EXPECT_EQ(c.done.size(), 1);
}

TEST(SmtpClientScriptedTest, AbortWhileConnectingCompletesTheConnectWith10004) {
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    c.Connect();
    // With a numeric host Connect has moved past the lookup by the time it returns, so Abort meets
    // a socket that is still connecting.
    EXPECT_EQ(c.State(), smtpConnecting);
    c.Abort();
    EXPECT_EQ(c.State(), smtpReady);
    ASSERT_TRUE(testfs::waitFor([&] { return !c.done.isEmpty(); }));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 10004}));
    EXPECT_FALSE(c.Connected());
    ConnectOk(c); // and the client is usable again
}

// An empty host throws from the call itself. The state has to be ready again afterwards, or the
// second Connect would be refused.
TEST(SmtpClientScriptedTest, EmptyHostRaisesAndLeavesTheClientReady) {
    S server({{{}, kBanner}});
    RecordingClient c(server.port());
    c.SetHost(QString());
    EXPECT_THROW(c.Connect(), SocketException);
    EXPECT_EQ(c.State(), smtpReady);
    c.SetHost(QStringLiteral("127.0.0.1"));
    ConnectOk(c);
}

// --- the limits of the reply buffer --------------------------------------------------------

TEST(SmtpClientScriptedTest, OverlongReplyLineIsCutAndTheDialogueGoesOn) {
    // 4 and 4996 make 5000 characters before the CR LF, 904 more than the 4096 that are kept.
    const QByteArray longReply = "250 " + QByteArray(4996, 'x') + "\r\n";
    S server({{{}, kBanner}, {"HELO", longReply}, {"MAIL", "250 sender ok\r\n"}});
    RecordingClient c(server.port());
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 0}));
    EXPECT_EQ(c.LastResponse().size(), 4096);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::MailFrom));
    EXPECT_EQ(c.Last(), (Done{smtpMailFrom, 0}));
    EXPECT_EQ(c.LastResponse(), QStringLiteral("250 sender ok"));
}

TEST(SmtpClientScriptedTest, EndlessLineWithoutCrLfNeitherStallsNorOverflows) {
    // 5000 bytes and no CR LF: the first 4096 are judged as a line (no reply code: refused),
    // the rest is dropped, and the next command's wait is bounded.
    S server({{{}, kBanner}, {"HELO", QByteArray(5000, 'y')}});
    RecordingClient c(server.port());
    c.SetTimeout(1);
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 500}));
    EXPECT_EQ(c.LastResponse(), QString(4096, u'y'));
    // The script has no step for MAIL, and the 904 bytes left over must not pass for its answer,
    // so the client's 1 s timeout ends the wait. The test's own limit has to be well above that.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::MailFrom, 15000));
    EXPECT_EQ(c.Last(), (Done{smtpMailFrom, 10060}));
}

struct OddReply {
    const char* name;
    // Given with an explicit length where it holds a NUL, since a plain literal would end there.
    QByteArray reply;
    // The code the request completes with: 0 for success, the server's own number for a proper
    // refusal, and 500 for a line without a usable code.
    quint16 code;
    const char* lastResponse;
};

void PrintTo(const OddReply& k, std::ostream* os) {
    *os << k.name;
}

class SmtpClientOddReplyTest : public ::testing::TestWithParam<OddReply> {};

TEST_P(SmtpClientOddReplyTest, NeverStallsAndNeverPassesForSuccess) {
    const OddReply& k = GetParam();
    // The length of 9 keeps what follows the NUL: "220 a", the NUL, "b" and CR LF.
    S server({{{}, QByteArray("220 a\0b\r\n", 9)}, {"HELO", k.reply}});
    RecordingClient c(server.port());
    ConnectOk(c);
    EXPECT_EQ(c.responses.first(), QStringLiteral("220 a b"));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, k.code})) << k.name;
    EXPECT_EQ(c.LastResponse(), QLatin1String(k.lastResponse)) << k.name;
    EXPECT_EQ(c.State(), smtpReady);
}

// A NUL reads as a space, so "250", NUL, " ok" is still a 250 and succeeds, while two NULs leave
// two blanks and no code. 65536 would be 0 in 16 bits and so look like success; it has to give 500
// instead.
INSTANTIATE_TEST_SUITE_P(
    Replies, SmtpClientOddReplyTest,
    ::testing::Values(OddReply{"nul_inside", QByteArray("250\0 ok\r\n", 9), 0, "250  ok"},
                      OddReply{"nul_only", QByteArray("\0\0\r\n", 4), 500, "  "},
                      OddReply{"empty_line", "\r\n", 500, ""},
                      OddReply{"no_code", "hello there\r\n", 500, "hello there"},
                      OddReply{"huge_code", "65536 wraps to zero\r\n", 500, "65536 wraps to zero"},
                      OddReply{"refusal", "501 bad name\r\n", 501, "501 bad name"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the bounded waits ---------------------------------------------------------------------

struct SilentCase {
    const char* name;
    // Serves the first connection; the server falls silent, without closing, when the steps run
    // out.
    ScriptedSmtpServer::Dialogue dialogue;
    void (TSmtpClientBase::*request)();
    TSmtpRequest rq;
    // Completes the sentence "Connection timed out while ..." and so shows which wait ran out.
    const char* what;
};

void PrintTo(const SilentCase& k, std::ostream* os) {
    *os << k.name;
}

class SmtpClientTimeoutTest : public ::testing::TestWithParam<SilentCase> {};

// The server stays connected but stops answering, so the client's own timeout has to end the
// request, close the line and make the client ready. The second connect shows that nothing of the
// failed session is left to disturb the next one.
TEST_P(SmtpClientTimeoutTest, SilentServerTimesOutWith10060AndTheClientRecovers) {
    const SilentCase& k = GetParam();
    // One script for each connection, in order: the first goes silent at the step under test, the
    // second greets properly so that the reconnect can succeed.
    S server(S::PerConnection{}, {k.dialogue, {{{}, kBanner}}});
    RecordingClient c(server.port());
    c.SetTimeout(1);
    // RcptTo() throws on an empty list, so a recipient is set for all rows; those that send no
    // RCPT TO do not use it.
    c.SetRcptName({QStringLiteral("a@example.net")});
    c.SetMailMessage({QStringLiteral("text")});
    // In the banner row the connect is itself the request that has to time out.
    if (k.request != &TSmtpClientBase::Connect)
        ConnectOk(c);
    ASSERT_TRUE(c.Run(k.request, 15000)) << k.name;
    EXPECT_EQ(c.Last(), (Done{k.rq, 10060})) << k.name;
    EXPECT_EQ(c.LastResponse().toStdString(),
              std::string("500 Connection timed out while ") + k.what + " (Winsock error #10060)");
    EXPECT_EQ(c.ErrorMessage(), c.LastResponse());
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.State(), smtpReady);
    testfs::waitFor([] { return false; }, 100);
    // Taken after the pause, so that the one completion added below is the reconnect's.
    const qsizetype count = c.done.size();
    // The next connection is served as usual.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Connect));
    EXPECT_EQ(c.Last(), (Done{smtpConnect, 0}));
    EXPECT_EQ(c.done.size(), count + 1);
}

// The banner row has no steps at all: the connection is accepted but never greeted. In final_dot
// the 354 does arrive, so it is the answer to the dot that is missing, and the wording differs
// from the data row.
INSTANTIATE_TEST_SUITE_P(
    Waits, SmtpClientTimeoutTest,
    ::testing::Values(
        SilentCase{
            "banner", {}, &TSmtpClientBase::Connect, smtpConnect, "waiting for the greeting"},
        SilentCase{"helo", {{{}, kBanner}}, &TSmtpClientBase::Helo, smtpHelo, "sending HELO"},
        SilentCase{
            "rcpt", {{{}, kBanner}}, &TSmtpClientBase::RcptTo, smtpRcptTo, "sending RCPT TO"},
        SilentCase{"data", {{{}, kBanner}}, &TSmtpClientBase::Data, smtpData, "sending DATA"},
        SilentCase{"final_dot",
                   {{{}, kBanner}, {"DATA", "354 go\r\n"}},
                   &TSmtpClientBase::Data,
                   smtpData,
                   "sending the end of the message"},
        SilentCase{"quit", {{{}, kBanner}}, &TSmtpClientBase::Quit, smtpQuit, "sending QUIT"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that no longer reads lets the buffers between the two sides fill until writing makes no
// more progress. The timeout must cover this as well, not just the wait for a reply.
TEST(SmtpClientScriptedTest, ServerThatStopsReadingTimesOutWhileTheMessageIsSent) {
    S server({{{}, kBanner}, {"DATA", "354 go\r\n", S::Deaf}});
    RecordingClient c(server.port());
    c.SetTimeout(1);
    c.SetOwnHeaders(true);
    c.OnDisplay = nullptr; // a body without end: no trace of every line
    const QString line(200, u'b');
    // more stays true, so the body never ends and is longer than the buffers, whatever their size.
    // The timeout is what ends the request.
    c.OnGetData = [&](TSmtpClientBase*, int, QString& out, int, bool&) { out = line; };
    ConnectOk(c);
    // The limit is generous because the buffers have to fill before the 1 s timeout can run out.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Data, 120000));
    EXPECT_EQ(c.Last(), (Done{smtpData, 10060}));
    EXPECT_EQ(c.LastResponse(),
              QStringLiteral(
                  "500 Connection timed out while sending the message (Winsock error #10060)"));
    EXPECT_FALSE(c.Connected());
}

TEST(SmtpClientScriptedTest, QuitAnsweredButNeverClosedIsClosedByTheClient) {
    // The server keeps the line open after its 221: the client closes it at once rather than
    // wait out its timeout (60 s).
    S server({{{}, kBanner}, {"QUIT", "221 bye\r\n"}});
    RecordingClient c(server.port());
    // The test proves something only while the timeout is far longer than the limit given to Run
    // below; with a short one, a timeout could pass for the prompt closing.
    ASSERT_EQ(c.Timeout(), 60);
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Quit, 10000));
    EXPECT_EQ(c.Last(), (Done{smtpQuit, 0}));
    EXPECT_FALSE(c.Connected());
    // Closing the line after the 221 is the normal end of a session, so no failure text may
    // remain.
    EXPECT_TRUE(c.ErrorMessage().isEmpty());
    EXPECT_TRUE(c.FailureReason().isEmpty());
}

// --- a bounded reply -----------------------------------------------------------------------

struct EndlessReply {
    const char* name;
    ScriptedSmtpServer::Dialogue dialogue;
    void (TSmtpClientBase::*request)();
    TSmtpRequest rq;
    // The whole text, compared exactly: it names the command, or the greeting, and the limit that
    // was passed.
    const char* reason;
};

void PrintTo(const EndlessReply& k, std::ostream* os) {
    *os << k.name;
}

class SmtpClientReplyBoundTest : public ::testing::TestWithParam<EndlessReply> {};

// Each new line keeps the connection busy, so a wait for silence would not end such a reply. It is
// cut off by the number of lines or of bytes, whichever is passed first, and the connection is
// closed.
TEST_P(SmtpClientReplyBoundTest, ReplyThatNeverEndsFailsTheRequestAndIsNotKept) {
    const EndlessReply& k = GetParam();
    S server(k.dialogue);
    RecordingClient c(server.port());
    // The recording handlers would store each line of a reply that does not end.
    c.OnDisplay = nullptr;
    c.OnResponse = nullptr;
    if (k.request != &TSmtpClientBase::Connect)
        ConnectOk(c);
    ASSERT_TRUE(c.Run(k.request, 15000)) << k.name;
    // The greeting row gives 500 as well, whereas a greeting with a refusing code gives 10004.
    EXPECT_EQ(c.Last(), (Done{k.rq, 500})) << k.name;
    EXPECT_EQ(c.FailureReason().toStdString(), k.reason);
    EXPECT_EQ(c.FailureKind(), "reply_too_long");
    EXPECT_LE(c.EhloLines().size(), SmtpTexts::kMaxReplyLines);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.State(), smtpReady);
}

// The flood repeats its line until the connection ends. At 16 bytes a line, "250-PIPELINING"
// reaches 100 lines after 1600 bytes, so the line limit applies; at 4006 bytes a line, the 17th
// passes 65536 bytes (68102) long before the line limit.
INSTANTIATE_TEST_SUITE_P(
    Replies, SmtpClientReplyBoundTest,
    ::testing::Values(EndlessReply{"ehlo_lines",
                                   {{{}, kBanner}, {"EHLO", "250-PIPELINING\r\n", S::Flood}},
                                   &TSmtpClientBase::Ehlo,
                                   smtpEhlo,
                                   "the server's reply to EHLO went on past 100 lines"},
                      EndlessReply{"ehlo_bytes",
                                   {{{}, kBanner},
                                    {"EHLO", "250-" + QByteArray(4000, 'x') + "\r\n", S::Flood}},
                                   &TSmtpClientBase::Ehlo,
                                   smtpEhlo,
                                   "the server's reply to EHLO went on past 65536 bytes"},
                      EndlessReply{"helo_lines",
                                   {{{}, kBanner}, {"HELO", "250-hello\r\n", S::Flood}},
                                   &TSmtpClientBase::Helo,
                                   smtpHelo,
                                   "the server's reply to HELO went on past 100 lines"},
                      EndlessReply{"greeting",
                                   {{{}, "220-welcome\r\n", S::Flood}},
                                   &TSmtpClientBase::Connect,
                                   smtpConnect,
                                   "the server's greeting went on past 100 lines"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the accepted side of the line limit, where the endless replies cover the other.
TEST(SmtpClientScriptedTest, LongestAllowedReplyIsAccepted) {
    QByteArray reply;
    // Runs to one below the limit because the closing line counts too: 99 continuation lines and
    // "250 last" make 100.
    for (int i = 1; i < SmtpTexts::kMaxReplyLines; ++i)
        reply += "250-line " + QByteArray::number(i) + "\r\n";
    reply += "250 last\r\n";
    S server({{{}, kBanner}, {"EHLO", reply}, {"HELO", reply}});
    RecordingClient c(server.port());
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    EXPECT_EQ(c.Last(), (Done{smtpEhlo, 0}));
    // The first line of the reply is counted and kept like the others.
    EXPECT_EQ(c.EhloLines().size(), SmtpTexts::kMaxReplyLines);
    // The count starts anew with each reply.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Helo));
    EXPECT_EQ(c.Last(), (Done{smtpHelo, 0}));
}

// --- why a request failed, in words --------------------------------------------------------

struct ReasonCase {
    const char* name;
    ScriptedSmtpServer::Dialogue dialogue; // empty: nothing listens on the port
    void (TSmtpClientBase::*request)();
    TSmtpRequest rq;
    quint16 code;
    const char* reason; // %1: "127.0.0.1:<port>"; a reason may go on after it
    // A coarser class than the text: refused covers the greeting, the recipient and the message,
    // and closed covers both an orderly end and a reset.
    const char* kind;
};

void PrintTo(const ReasonCase& k, std::ostream* os) {
    *os << k.name;
}

class SmtpClientReasonTest : public ::testing::TestWithParam<ReasonCase> {};

// Checks the code, the sentence and the kind together, as each is kept separately and one could be
// right while another still describes an earlier step.
TEST_P(SmtpClientReasonTest, FailureIsNamedAsAPersonWouldPutIt) {
    const ReasonCase& k = GetParam();
    // Optional because the server exists just for rows with a dialogue, yet has to outlive the
    // block that creates it.
    std::optional<S> server;
    quint16 port = 0;
    if (k.dialogue.isEmpty()) {
        QTcpServer probe; // a port nobody listens on once it is closed
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    } else {
        server.emplace(k.dialogue);
        port = server->port();
    }
    RecordingClient c(port);
    // The silent_greeting text quotes this limit: "no answer within 1 s".
    c.SetTimeout(1);
    c.SetRcptName({QStringLiteral("a@example.net")});
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    c.SetMailMessage(lines);
    if (k.request != &TSmtpClientBase::Connect)
        ConnectOk(c);
    ASSERT_TRUE(c.Run(k.request, 15000)) << k.name;
    EXPECT_EQ(c.Last(), (Done{k.rq, k.code})) << k.name;
    const QString expected =
        QString::fromLatin1(k.reason).replace("%1", "127.0.0.1:" + QString::number(port));
    // Comparing the start is enough and sometimes needed: a reset may be noticed while the lines
    // are going out or while the end of the message is, and the sentence then goes on differently
    // after "while sending the ".
    EXPECT_TRUE(c.FailureReason().startsWith(expected))
        << c.FailureReason().toStdString() << " / " << expected.toStdString();
    EXPECT_EQ(c.FailureKind(), k.kind);
}

// An empty dialogue means that no server is started, as in refused. A single step with neither
// trigger nor reply, as in silent_greeting, accepts the connection and says nothing.
INSTANTIATE_TEST_SUITE_P(
    Failures, SmtpClientReasonTest,
    ::testing::Values(ReasonCase{"refused",
                                 {},
                                 &TSmtpClientBase::Connect,
                                 smtpConnect,
                                 10061,
                                 "connection refused by %1",
                                 "connect"},
                      ReasonCase{"silent_greeting",
                                 {{{}, {}}},
                                 &TSmtpClientBase::Connect,
                                 smtpConnect,
                                 10060,
                                 "no answer within 1 s while waiting for the greeting",
                                 "timeout"},
                      ReasonCase{"greeting_refused",
                                 {{{}, "421 busy\r\n"}},
                                 &TSmtpClientBase::Connect,
                                 smtpConnect,
                                 10004,
                                 "the server refused the connection: 421 busy",
                                 "refused"},
                      ReasonCase{"rcpt_refused",
                                 {{{}, kBanner}, {"RCPT", "550 no such user\r\n"}},
                                 &TSmtpClientBase::RcptTo,
                                 smtpRcptTo,
                                 550,
                                 "the server refused RCPT TO: 550 no such user",
                                 "refused"},
                      ReasonCase{"closed_at_helo",
                                 {{{}, kBanner}, {"HELO", {}, S::Close}},
                                 &TSmtpClientBase::Helo,
                                 smtpHelo,
                                 10004,
                                 "%1 closed the connection while sending HELO",
                                 "closed"},
                      // Not the go-ahead that came before it.
                      ReasonCase{"reset_during_data",
                                 {{{}, kBanner}, {"DATA", "354 go\r\n"}, {"line 5", {}, S::Reset}},
                                 &TSmtpClientBase::Data,
                                 smtpData,
                                 10004,
                                 "connection reset by %1 while sending the ",
                                 "closed"},
                      ReasonCase{"message_refused",
                                 {{{}, kBanner}, {"DATA", "354 go\r\n"}, {".", "554 spam\r\n"}},
                                 &TSmtpClientBase::Data,
                                 smtpData,
                                 554,
                                 "the server refused the message: 554 spam",
                                 "refused"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- STARTTLS ------------------------------------------------------------------------------

TEST(SmtpClientScriptedTest, WhatFollowsTheStartTlsGoAheadInTheClearIsDiscarded) {
    // RFC 3207 4.2: a reply planted after "220" by anyone on the path must not pass for the
    // server's answer (CVE-2011-0411).
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    S server({{{}, kBanner},
              {"EHLO", "250-scripted\r\n250 STARTTLS\r\n"},
              {"STARTTLS", "220 Ready\r\n535 5.7.8 INJECTED\r\n", S::StartTls},
              {"EHLO", "250 protected\r\n"}});
    // The server needs its certificate and key before the script reaches the StartTls step.
    server.setTls(certs.certFile(TestCertificates::Good), certs.keyFile(TestCertificates::Good));
    RecordingClient c(server.port());
    // Leaves room for the handshake, which the 1 s of the timeout tests might not.
    c.SetTimeout(10);
    // Names the CA the test made, so the client can check the server's certificate against it.
    c.SetTlsOptions({QString(), certs.caFile(), QString()});
    ConnectOk(c);
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    ASSERT_EQ(c.Last(), (Done{smtpEhlo, 0}));
    ASSERT_TRUE(c.Run(&TSmtpClientBase::StartTls));
    EXPECT_EQ(c.Last(), (Done{smtpStartTls, 0})) << c.LastResponse().toStdString();
    EXPECT_TRUE(c.TlsActive());
    // The extra line was sent along with the 220, ahead of the handshake, and must not even be
    // reported as a response.
    EXPECT_FALSE(c.responses.contains("535 5.7.8 INJECTED"));
    // Had the 535 stayed in the buffer, it would be taken as the answer to this EHLO and the
    // request would fail; the reply that counts is the one sent inside TLS.
    ASSERT_TRUE(c.Run(&TSmtpClientBase::Ehlo));
    EXPECT_EQ(c.Last(), (Done{smtpEhlo, 0}));
    EXPECT_EQ(c.LastResponse(), "250 protected");
}

} // namespace
