/*
 * Runs one SMTP connection as a state machine driven by events: a request sends a line or starts a
 * lookup, returns at once, and is finished later by a socket notification or the wait timer.
 * Received bytes are cut into lines, and the current state decides whether a line is the greeting,
 * part of a reply, or just text to show. A judged reply either runs the continuation stored with
 * the command or completes the request through NotifyRequestDone, where DoneReported stops a
 * second report. While a chain is stepping, that completion goes back to the chain runner instead
 * of the owner's handler. Commands sent through StartCommand need a ready state and an open
 * connection, so a multi-line request must return to ready between its lines.
 */
#include "smtp/SmtpClientBase.h"

#include "platform/ErrorReport.h"
#include "platform/FailureKinds.h"
#include "platform/WinsockErrors.h"
#include "smtp/AttachmentFile.h"
#include "smtp/ReplyCode.h"
#include "smtp/SecretScrubber.h"
#include "smtp/SmtpTexts.h"

#include <QStringEncoder>

#include <algorithm>

using namespace SmtpTexts;

namespace {

// What the client was doing while it waited for the reply to each kind of command, as a
// timeout message names it ("... timed out while sending RCPT TO").
struct CommandWait {
    TSmtpRequest kind;
    const char* what;
};
// Kinds without a row, such as smtpConnect, fall back to the greeting text in WaitTextFor. The
// closing line of a message also runs under smtpData, but StartCommand gives it a wait text of its
// own.
constexpr CommandWait kCommandWaits[] = {
    {smtpHelo, kWaitHelo},         {smtpEhlo, kWaitEhlo},         {smtpAuth, kWaitAuth},
    {smtpVrfy, kWaitVrfy},         {smtpMailFrom, kWaitMailFrom}, {smtpRcptTo, kWaitRcptTo},
    {smtpData, kWaitData},         {smtpQuit, kWaitQuit},         {smtpRset, kWaitRset},
    {smtpStartTls, kWaitStartTls},
};

const char* WaitTextFor(TSmtpRequest kind) {
    for (const CommandWait& w : kCommandWaits) {
        if (w.kind == kind)
            return w.what;
    }
    return kWaitBanner;
}

// The extra text goes between the description and the number, so a timeout reads: prefix,
// description, what was being done, then the error number between its two markers.
QString WinsockText(int error, const QString& extra = {}) {
    return QLatin1String(kLocalFailurePrefix) + Winsock::ErrorDesc(error) + extra +
           QLatin1String(kWinsockErrorOpen) + QString::number(error) +
           QLatin1String(kWinsockErrorClose);
}

// A CR or LF inside a value would end the command early, and the server would read the rest as
// another command.
bool HasLineBreak(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

// "MAIL FROM:<x>" or, when the value brings its own brackets, "MAIL FROM:" + the value.
QString AddressArgument(const char* verb, const QString& value) {
    // An empty value gives "MAIL FROM:<>", which is the valid empty sender in SMTP, so emptiness
    // is not refused here.
    const QString trimmed = value.trimmed();
    if (value.contains(QLatin1Char('<')) && value.contains(QLatin1Char('>')))
        return QLatin1String(verb) + trimmed;
    return QLatin1String(verb) + QLatin1Char('<') + trimmed + QLatin1Char('>');
}

} // namespace

TSmtpClientBase::TSmtpClientBase(QObject* owner)
    : QObject(owner), FSocket(new TAsyncSocket(this)), FLocalAddr(QLatin1String(kAnyAddress)),
      FPort(QLatin1String(kDefaultPort)), FCharSet(QLatin1String(kDefaultCharSet)),
      FContentTypeText(QLatin1String(kTextPlain)), FTimeout(kDefaultTimeoutSeconds) {
    // Just the close handler stays for the socket's whole life. The lookup handler is set by each
    // Connect, and the connect and data handlers once the lookup has succeeded.
    FSocket->OnSessionClosed = [this](TAsyncSocket* s, quint16 e) { OnSocketSessionClosed(s, e); };
    FWaitTimer.setSingleShot(true);
    connect(&FWaitTimer, &QTimer::timeout, this,
            [this] { ErrorReport::run([this] { OnWaitExpired(); }); });
}

TSmtpClientBase::~TSmtpClientBase() {
    FWaitTimer.stop();
    // The handlers go before the socket does: a notification raised while it is being deleted
    // would otherwise call into a client that is already half destroyed.
    FSocket->OnDnsLookupDone = nullptr;
    FSocket->OnSessionConnected = nullptr;
    FSocket->OnDataAvailable = nullptr;
    FSocket->OnDataSent = nullptr;
    FSocket->OnSessionClosed = nullptr;
    delete FSocket;
    FSocket = nullptr;
}

void TSmtpClientBase::SetContentType(TSmtpContentType v) {
    if (v == FContentType)
        return;
    FContentType = v;
    FContentTypeText = QLatin1String(v == smtpPlainText ? kTextPlain : kTextHtml);
}

// --- virtual operations ------------------------------------------------------------------

void TSmtpClientBase::NotifyDisplay(const QString& Msg) {
    if (OnDisplay)
        OnDisplay(this, Msg);
}

void TSmtpClientBase::NotifyCommand(const QString& Msg) {
    if (OnCommand)
        OnCommand(this, Msg);
}

void TSmtpClientBase::NotifyResponse(const QString& Msg) {
    if (OnResponse)
        OnResponse(this, Msg);
}

void TSmtpClientBase::NotifyStateChange() {
    if (OnStateChange)
        OnStateChange(this);
}

void TSmtpClientBase::NotifySessionConnected(quint16 Error) {
    if (OnSessionConnected)
        OnSessionConnected(this, Error);
}

void TSmtpClientBase::NotifySessionClosed(quint16 Error) {
    if (OnSessionClosed)
        OnSessionClosed(this, Error);
}

// The one exit for every request. A repeated completion, such as a close arriving after a failure
// was reported, stops at DoneReported.
void TSmtpClientBase::NotifyRequestDone(quint16 ErrorCode) {
    if (DoneReported)
        return;
    // Flag and timer are settled before the chain goes on, because Run may start the next step at
    // once, and that step clears the flag and arms its own wait.
    DoneReported = true;
    DisarmWait();
    if (FChain.Stepping()) {
        // The abort state is left in place since Run reads it to end the chain as aborted;
        // overwriting it here would let the chain go on to its next step.
        if (FState != smtpAbort)
            SetState(smtpInternalReady);
        FChain.Run();
        return;
    }
    // Ready is set before the report is queued, so the handler can start the next request straight
    // away.
    SetState(smtpReady);
    FChain.Ended();
    // Delivered later from the event loop, never from inside the call that got us here.
    invokeLater(this, [this, ErrorCode] { DeliverRequestDone(ErrorCode); });
}

// The error code was captured when the request completed, but the request kind is read here, at
// delivery.
void TSmtpClientBase::DeliverRequestDone(quint16 ErrorCode) {
    if (OnRequestDone)
        OnRequestDone(this, CurrentRequest, ErrorCode);
}

void TSmtpClientBase::SendCommand(const QString& Line) {
    // The mask replaces the line in the trace alone; the socket still gets the real one. The test
    // is for null, so an empty mask would count as a mask.
    const QString& shown = TraceMask.isNull() ? Line : TraceMask;
    NotifyCommand(shown);
    NotifyDisplay(QStringLiteral("> ") + shown);
    // Without a connected socket nothing is sent, though the line is still traced; the request
    // then stays open until a close or the wait timer ends it.
    if (FSocket->State() == TAsyncSocket::wsConnected)
        FSocket->Send(WireBytes(Line) + kCrLf);
}

// --- engine --------------------------------------------------------------------------------

void TSmtpClientBase::SetState(TSmtpState NewState) {
    if (FState == NewState)
        return;
    // The new state is stored before the notification, so a handler that reads the state sees the
    // new one.
    FState = NewState;
    NotifyStateChange();
}

// smtpInternalReady is the pause between two steps of a chain: the steps may go on, while the
// owner has not yet been told that the request is done.
void TSmtpClientBase::RequireReady() const {
    if (FState != smtpReady && FState != smtpInternalReady)
        throw SmtpException(kNotReady);
}

void TSmtpClientBase::RequireConnected() const {
    if (!FConnected)
        throw SmtpException(kNotConnected);
}

// Sends one line and records how its reply is to be judged: Codes are the accepted reply codes,
// and AfterReply_, if given, takes over completing the request. The checks come first, so a
// refused call changes nothing and throws.
void TSmtpClientBase::StartCommand(TSmtpRequest Kind, const QString& Line,
                                   std::initializer_list<int> Codes,
                                   std::function<void()> AfterReply_) {
    RequireReady();
    RequireConnected();
    // The exception names just the first word of the line, for example "RCPT" out of "RCPT
    // TO:<a@x>", and not the value.
    if (HasLineBreak(Line))
        throw SmtpException(kLineBreakInCommand + Line.section(u' ', 0, 0).toStdString());
    // Inside a chain the owner must see the kind of the chain, such as smtpDeliverMail, and not
    // that of the step.
    if (!FChain.Active())
        CurrentRequest = Kind;
    if (DoneReported)
        BeginRequest(); // else the next step of the same request
    FCommandKind = Kind;
    FReplyLines = 0;
    FReplyBytes = 0;
    int n = 0;
    for (int code : Codes) {
        // Codes beyond the capacity are dropped, and a 0 closes the list, so the array needs one
        // element more than kMaxAcceptedCodes. RCPT TO, for instance, stores kCodeOk,
        // kCodeForwarded, 0.
        if (n == kMaxAcceptedCodes)
            break;
        AcceptedCodes[n++] = code;
    }
    AcceptedCodes[n] = 0;
    DoneReported = false;
    ReplyHandler = &TSmtpClientBase::HandleReply;
    // Assigned even when empty, so that a continuation left from the previous command cannot run
    // on this reply.
    AfterReply = std::move(AfterReply_);
    SetState(smtpWaitingResponse);
    // State and wait are set before the line goes out, so everything needed to judge the reply is
    // in place when it comes. The text pointer matters as well as its content: Answering compares
    // it to tell the end of the message from the DATA command.
    ArmWait(Line == QLatin1String(kEndOfData) ? kWaitEndOfData : WaitTextFor(Kind));
    SendCommand(Line);
}

// Judges one line of a reply. Lines marked as continued are shown and passed to FTls, but the last
// line alone decides the result.
void TSmtpClientBase::HandleReply() {
    NotifyDisplay(QStringLiteral("< ") + FLastResponse);
    FTls.ReplyLine(FLastResponse);
    bool continuation = false;
    ReplyCode = ParseReplyCode(FLastResponse, continuation);
    if (continuation)
        return;
    bool accepted = false;
    for (int i = 0; i < kMaxAcceptedCodes && AcceptedCodes[i] != 0; ++i) {
        if (AcceptedCodes[i] == ReplyCode) {
            accepted = true;
            break;
        }
    }
    if (accepted) {
        ResultCode = 0;
    } else {
        // A line without a proper code is a failure too, never a success.
        Fail(IsReplyCode(ReplyCode) ? ReplyCode : kCodeClientRefusal);
    }
    if (AfterReply) {
        // A copy is called because the continuation may issue the next command, and StartCommand
        // then overwrites AfterReply while the function is still running. A continuation must
        // complete the request itself or send another line.
        const std::function<void()> next = AfterReply;
        next();
        return;
    }
    // This holds for a refused QUIT as well: the line is closed either way, and the close handler
    // reports 0.
    if (CurrentRequest == smtpQuit && FConnected) {
        // QUIT completes when the connection is closed. Once the server has answered there is
        // nothing more to wait for: we close it ourselves rather than wait for the server.
        ArmWait(kWaitClose);
        FSocket->Close();
        return;
    }
    NotifyRequestDone(quint16(ResultCode));
}

// Records a failure without completing the request. With LocalText the failure is the client's own
// and replaces the last response; without it, the server's line in FLastResponse is the
// explanation.
void TSmtpClientBase::Fail(int Result, const QString& LocalText) {
    const bool login = FCommandKind == smtpAuth;
    if (!LocalText.isNull()) {
        FLastResponse = LocalText;
        ReplyCode = kCodeClientRefusal;
        QString text = LocalText;
        // sizeof counts the terminating zero of the array, hence the minus 1: exactly the visible
        // prefix is cut off.
        if (text.startsWith(QLatin1String(kLocalFailurePrefix)))
            text.remove(0, qsizetype(sizeof kLocalFailurePrefix - 1));
        Explain(login ? FailureKinds::kLogin : FailureKinds::kClient, text);
    } else {
        // Both values go in through one arg call. With two calls in a row, a "%1" or "%2" inside
        // the first value would be taken for a placeholder by the second.
        Explain(login ? FailureKinds::kLogin : FailureKinds::kRefused,
                QString::fromLatin1(kWhyServerRefused)
                    .arg(Answering(FState == smtpWaitingBanner), FLastResponse));
    }
    ResultCode = Result;
    // The first message is kept, so a follow-up failure does not hide the cause.
    if (FErrorMessage.isEmpty())
        FErrorMessage = FLastResponse;
}

// Result is what the client keeps in ResultCode, Reported is what the completion carries; they
// differ after a failed connect, where the owner gets the socket's error. Clearing DoneReported
// lets the report through.
void TSmtpClientBase::FailRequest(int Result, const QString& LocalText, int Reported) {
    Fail(Result, LocalText);
    DoneReported = false;
    NotifyRequestDone(quint16(Reported));
}

// The first reason given since BeginRequest wins. Callers use this by explaining the precise cause
// before they call Fail, whose more general explanation is then ignored.
void TSmtpClientBase::Explain(const char* Kind, const QString& Reason) {
    if (!FFailureReason.isEmpty())
        return;
    FFailureKind = Kind;
    // A server may repeat the login in its refusal: the reason never carries it.
    SecretScrubber login;
    login.addSmtpLogin(FUsername, FPassword);
    FFailureReason = login.scrub(Reason);
}

void TSmtpClientBase::BeginRequest() {
    FFailureReason.clear();
    FFailureKind = "";
    FReplyLines = 0;
    FReplyBytes = 0;
}

// A port given by name is shown as its number when it can be resolved; otherwise it is shown as
// entered.
QString TSmtpClientBase::ServerText() const {
    const quint16 port = TAsyncSocket::ResolvePort(FPort, QStringLiteral("tcp"));
    return FHost.trimmed() + QLatin1Char(':') +
           (port != 0 ? QString::number(port) : FPort.trimmed());
}

QString TSmtpClientBase::NetworkReason(int Error) const {
    const QString server = ServerText();
    const auto text = [&server](const char* format) {
        return QString::fromLatin1(format).arg(server);
    };
    switch (Error) {
    // A close without an error and an interrupted call are both described as the server closing
    // the connection.
    case 0:
    case Winsock::kInterrupted:
        return text(kWhyClosed);
    case Winsock::kConnectionRefused:
        return text(kWhyRefused);
    case Winsock::kConnectionReset:
        return text(kWhyReset);
    case Winsock::kHostUnreachable:
        return text(kWhyNoRoute);
    case Winsock::kNetworkUnreachable:
        return text(kWhyNetUnreachable);
    case Winsock::kTimedOut:
        return text(kWhyTimedOut);
    default:
        return QString::fromLatin1(kWhyOther).arg(server, Winsock::ErrorDesc(Error));
    }
}

// Names what the server was answering, for use inside a failure text. The verbs are stored as they
// are sent, so the trailing blank is trimmed and the colon chopped: "MAIL FROM:" becomes "MAIL
// FROM".
QString TSmtpClientBase::Answering(bool Greeting) const {
    if (Greeting)
        return QLatin1String(kWhatGreeting);
    switch (FCommandKind) {
    case smtpHelo:
        return QLatin1String(kHelo).trimmed();
    case smtpEhlo:
        return QLatin1String(kEhlo).trimmed();
    case smtpAuth:
        return QLatin1String(kWhatLogin);
    case smtpVrfy:
        return QLatin1String(kVrfy).trimmed();
    case smtpMailFrom:
        return QLatin1String(kMailFrom).chopped(1);
    case smtpRcptTo:
        return QLatin1String(kRcptTo).chopped(1);
    case smtpData:
        // This works only while the wait is armed, because DisarmWait clears FWaitWhat;
        // HandleReply therefore records a failure before it completes the request.
        return FWaitWhat == kWaitEndOfData ? QLatin1String(kWhatMessage) : QLatin1String(kData);
    case smtpQuit:
        return QLatin1String(kQuit);
    case smtpRset:
        return QLatin1String(kRset);
    case smtpStartTls:
        return QStringLiteral("STARTTLS");
    default:
        return QLatin1String(kWhatGreeting);
    }
}

// Bounds one reply in lines and in bytes, so a server that never ends its reply cannot hold the
// request open. False means the request has failed and the connection was aborted, and the caller
// must stop handling lines.
bool TSmtpClientBase::CountReplyLine(qsizetype Bytes) {
    ++FReplyLines;
    FReplyBytes += Bytes;
    const bool tooMany = FReplyLines > kMaxReplyLines;
    if (tooMany || FReplyBytes > kMaxReplyBytes) {
        const QString what = FState == smtpWaitingBanner
                                 ? QLatin1String(kWhyGreeting)
                                 : QLatin1String(kWhyReplyTo) + Answering(false);
        // Given before Fail, so that this reason is kept instead of the general one. When both
        // limits are passed, the line count is named.
        Explain(FailureKinds::kReplyTooLong,
                QString::fromLatin1(tooMany ? kWhyTooManyLines : kWhyTooManyBytes)
                    .arg(what)
                    .arg(tooMany ? kMaxReplyLines : kMaxReplyBytes));
        Fail(kCodeClientRefusal, QLatin1String(kReplyTooLong));
        AbortWith(kCodeClientRefusal);
        return false;
    }
    bool continuation = false;
    ParseReplyCode(FLastResponse, continuation);
    // The last line of a reply resets the counters: the limits are per reply, not per connection.
    if (!continuation) {
        FReplyLines = 0;
        FReplyBytes = 0;
    }
    return true;
}

QString TSmtpClientBase::SignOnName() const {
    return FSignOn.isEmpty() ? TAsyncSocket::LocalHostName() : FSignOn;
}

QByteArray TSmtpClientBase::WireBytes(const QString& Text) const {
    // Plain ASCII is the same in every charset a mail may declare except the wide ones; this
    // spares a charset lookup for each of the many lines of a message.
    const bool ascii =
        std::all_of(Text.cbegin(), Text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // The verdict is kept until the charset name changes. The name is reduced to letters and
        // digits first, so "UTF-16LE" and "utf_16le" both become "utf16le" and match the wide
        // prefix.
        if (FAsciiCharSet != FCharSet) {
            QString name = FCharSet.toLower();
            name.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
            FAsciiSafe = !name.startsWith(QLatin1String("utf16")) &&
                         !name.startsWith(QLatin1String("utf32")) &&
                         !name.startsWith(QLatin1String("ucs"));
            FAsciiCharSet = FCharSet;
        }
        if (FAsciiSafe)
            return Text.toLatin1();
    }
    QStringEncoder encoder(FCharSet.toLatin1().constData());
    // An unknown charset name falls back to Latin-1, where characters outside that set are lost.
    if (!encoder.isValid())
        return Text.toLatin1();
    return encoder.encode(Text);
}

// --- bounded waits -------------------------------------------------------------------------

void TSmtpClientBase::ArmWait(const char* What) {
    FWaitWhat = What;
    // A timeout of 0 or less becomes 1 second and the upper bound is a day, 86,400,000 ms, which
    // still fits an int.
    FWaitMs = std::clamp(FTimeout, 1, 24 * 3600) * 1000;
    FWaitSince.start();
    // A running timer is left alone: restarting it for every line of a long message costs
    // more than the line; the expiry measures from the last arming instead.
    if (!FWaitTimer.isActive() || FWaitTimer.interval() != FWaitMs)
        FWaitTimer.start(FWaitMs);
}

void TSmtpClientBase::DisarmWait() {
    FWaitTimer.stop();
    FWaitWhat = nullptr;
}

void TSmtpClientBase::OnWaitExpired() {
    // The timer may have been started for an earlier line. With a 30 s wait last armed 12 s after
    // the timer started, it fires with 18 s elapsed and is set again for the remaining 12 s. The
    // minimum of 1 ms covers the deadline passing between the two readings.
    if (FWaitWhat != nullptr && !FWaitSince.hasExpired(FWaitMs)) {
        FWaitTimer.start(int(std::max<qint64>(1, FWaitMs - FWaitSince.elapsed())));
        return;
    }
    const char* what = FWaitWhat;
    FWaitWhat = nullptr;
    if (what == nullptr)
        return;
    if (what == kWaitClose) {
        // Our close of the line has not ended it: drop it; QUIT is done.
        FSocket->Abort();
        return;
    }
    // Explained before Fail, so the reason names the server's silence in seconds and the command
    // concerned, rather than the bare socket error text.
    Explain(FailureKinds::kTimeout,
            QString::fromLatin1(kWhyNoAnswer).arg(FWaitMs / 1000).arg(QLatin1String(what)));
    Fail(Winsock::kTimedOut,
         WinsockText(Winsock::kTimedOut, QLatin1String(kTimedOutWhile) + QLatin1String(what)));
    AbortWith(Winsock::kTimedOut);
}

// Drops the connection and completes the request with Code. FAbortCode is set while the lookup and
// the socket are cancelled, so a handler called from inside those calls reports Code and not an
// error of its own.
void TSmtpClientBase::AbortWith(int Code) {
    FAbortCode = Code;
    ResultCode = Code;
    FData.Detach();
    // Either report completes the request with Code (see the socket handlers).
    FSocket->CancelDnsLookup();
    FSocket->Abort();
    // Covers the case where neither cancel led to a report, for example when there was nothing
    // left to close.
    if (!DoneReported)
        NotifyRequestDone(quint16(Code));
    FAbortCode = 0;
}

// --- receiving -----------------------------------------------------------------------------

void TSmtpClientBase::OnSocketDataAvailable(TAsyncSocket*, quint16 Error) {
    // Read until the socket is empty: it tells us only once about what it holds.
    for (;;) {
        // Tested on every round, because handling a line further down can turn discarding on while
        // the socket still holds data.
        if (FDiscardInput) {
            // What came after the go-ahead to STARTTLS and before the handshake could have
            // been put there by anyone on the path (RFC 3207 4.2): none of it is read.
            char scratch[1024];
            while (FSocket->Receive(scratch, int(sizeof scratch)) > 0) {
            }
            return;
        }
        const int n = FSocket->Receive(FReplyBuffer.FreeSpace(), FReplyBuffer.FreeCount());
        if (n <= 0)
            return;
        FReplyBuffer.Commit(n);
        ProcessReplyLines(Error);
        if (FSocket->State() != TAsyncSocket::wsConnected)
            return; // closed or closing while the lines were handled
    }
}

// Handles the complete lines in the buffer; an unfinished one stays there until more bytes arrive.
// The state is read anew for each line, since the line before may have changed it.
void TSmtpClientBase::ProcessReplyLines(quint16 Error) {
    QByteArray raw;
    while (FReplyBuffer.TakeLine(raw)) {
        FLastResponse = QString::fromLatin1(raw);
        NotifyResponse(FLastResponse);
        // The 2 stands for the line end, which is not part of raw. Lines that come while no reply
        // is awaited are not counted.
        if ((FState == smtpWaitingBanner || FState == smtpWaitingResponse) &&
            !CountReplyLine(raw.size() + 2))
            return; // the request has failed and the connection is dropped
        switch (FState) {
        case smtpWaitingBanner: {
            NotifyDisplay(QStringLiteral("< ") + FLastResponse);
            bool continuation = false;
            ReplyCode = ParseReplyCode(FLastResponse, continuation);
            if (continuation)
                break;
            // Fail runs while the state is still smtpWaitingBanner, so the reason names the
            // greeting. The close handler then reports the interrupted code, but the greeting
            // stays as last response and reason.
            if (ReplyCode != kCodeBanner) {
                // Refused: close; the closed notification completes the request.
                Fail(ReplyCode);
                ArmWait(kWaitClose);
                FSocket->Close();
                return;
            }
            SetState(smtpConnected);
            NotifySessionConnected(Error);
            // Connect is complete here, at the accepted greeting, and not when the socket
            // connects.
            NotifyRequestDone(0);
            break;
        }
        case smtpWaitingResponse:
            if (ReplyHandler == nullptr)
                throw SmtpException(kNoReplyHandler);
            (this->*ReplyHandler)();
            break;
        default:
            // A line nobody asked for is shown and otherwise ignored; it cannot complete a
            // request.
            NotifyDisplay(QStringLiteral("< ") + FLastResponse);
            break;
        }
    }
}

// --- connect -------------------------------------------------------------------------------

void TSmtpClientBase::Connect() {
    RequireReady();
    if (FConnected)
        throw SmtpException(kAlreadyConnected);
    if (!FChain.Active())
        CurrentRequest = smtpConnect;
    FChain.Record(smtpStepConnect);
    DoneReported = false;
    // An unfinished line from an earlier connection must not become the start of the new greeting.
    FReplyBuffer.Clear();
    FDiscardInput = false;
    BeginRequest();
    FCommandKind = smtpConnect;
    ResultCode = 0;
    ExtendedSmtp = false;
    SetState(smtpDnsLookup);
    FData.Detach();
    // Set before the lookup starts, so the handler is there however soon the answer comes.
    FSocket->OnDnsLookupDone = [this](TAsyncSocket* s, quint16 e) { OnSocketDnsLookupDone(s, e); };
    ArmWait(kWaitLookup);
    try {
        FSocket->DnsLookup(FHost);
    } catch (const SocketException&) {
        // Refused before anything started (empty Host): ready for the next request.
        FSocket->OnDnsLookupDone = nullptr;
        DisarmWait();
        // Puts the client back to idle: no report follows, and the caller learns of the refusal
        // from the exception alone.
        DoneReported = true;
        SetState(smtpReady);
        throw;
    }
}

void TSmtpClientBase::OnSocketDnsLookupDone(TAsyncSocket*, quint16 Error) {
    // Each Connect takes one lookup answer; the handler removes itself.
    FSocket->OnDnsLookupDone = nullptr;
    // The lookup was cancelled by AbortWith, so its code is reported and no connection is
    // attempted.
    if (FAbortCode != 0) {
        NotifyRequestDone(quint16(FAbortCode));
        return;
    }
    if (Error != 0) {
        const QString host = FHost.trimmed();
        Explain(FailureKinds::kLookup,
                Error == Winsock::kHostNotFound || Error == Winsock::kNoData
                    ? QString::fromLatin1(kWhyNotFound).arg(host)
                    : QString::fromLatin1(kWhyLookup).arg(host, Winsock::ErrorDesc(Error)));
        FailRequest(Error, WinsockText(Error), Error);
        return;
    }
    FSocket->SetAddr(FSocket->DnsResult());
    FSocket->SetLocalAddr(FLocalAddr);
    FSocket->SetProto(QStringLiteral("tcp"));
    FSocket->SetPort(FPort);
    FSocket->OnSessionConnected = [this](TAsyncSocket* s, quint16 e) {
        OnSocketSessionConnected(s, e);
    };
    FSocket->OnDataAvailable = [this](TAsyncSocket* s, quint16 e) { OnSocketDataAvailable(s, e); };
    SetState(smtpConnecting);
    ArmWait(kWaitConnect);
    FTls.PrepareConnect(FHost);
    try {
        FSocket->Connect();
    } catch (const std::exception& x) {
        const bool ours = dynamic_cast<const SocketException*>(&x) != nullptr;
        // Read before the failure is reported, because completing the request can lead on to code
        // that uses the socket again.
        const int error = FSocket->LastError();
        Explain(
            FailureKinds::kConnect,
            QString::fromLatin1(kWhyCannotConnect).arg(ServerText(), QString::fromUtf8(x.what())));
        // A failure is never reported as 0.
        FailRequest(kCodeClientRefusal,
                    QLatin1String(kLocalFailurePrefix) +
                        QLatin1String(ours ? SocketException::kClassName : "Exception") +
                        QStringLiteral(": ") + QString::fromUtf8(x.what()),
                    error != 0 ? error : kCodeClientRefusal);
    }
}

void TSmtpClientBase::OnSocketSessionConnected(TAsyncSocket*, quint16 Error) {
    if (Error != 0) {
        FConnected = false;
        const QString tls = FTls.ConnectFailure(); // a refused certificate, named
        if (tls.isEmpty())
            Explain(FailureKinds::kConnect, NetworkReason(Error));
        else
            Explain(FailureKinds::kTls, QLatin1String(kWhatTls) + FSocket->TlsError());
        FailRequest(kCodeClientRefusal, tls.isEmpty() ? WinsockText(Error) : tls, Error);
        // The request is already reported at this point, so a close notification that follows adds
        // no second completion.
        FSocket->Close();
        SetState(smtpReady);
        return;
    }
    FConnected = true;
    SetState(smtpWaitingBanner);
    ArmWait(kWaitBanner);
}

void TSmtpClientBase::OnSocketSessionClosed(TAsyncSocket*, quint16 Error) {
    FConnected = false;
    FData.Detach();
    NotifySessionClosed(Error);
    // A close while no request is open is passed on as a session event alone.
    if (DoneReported)
        return;
    if (FAbortCode != 0) {
        NotifyRequestDone(quint16(FAbortCode));
    } else if (CurrentRequest == smtpQuit) {
        // For QUIT the closed connection is the expected end, so it counts as success whatever
        // Error says.
        NotifyRequestDone(0);
    } else {
        // The designed report (10004, LastResponse unchanged), and the reason that names
        // the close or the reset rather than the last reply, which was a success.
        QString reason = NetworkReason(Error);
        if (FWaitWhat != nullptr && FWaitWhat != kWaitClose)
            reason += QLatin1String(kWhyWhile) + QLatin1String(FWaitWhat);
        Explain(FailureKinds::kClosed, reason);
        ResultCode = Winsock::kInterrupted;
        NotifyRequestDone(Winsock::kInterrupted);
    }
}

// --- simple requests -----------------------------------------------------------------------

void TSmtpClientBase::Helo() {
    // StartCommand makes the same checks, but they must pass before the step is recorded, so that
    // a refused call leaves the chain's current step alone.
    RequireReady();
    RequireConnected();
    FChain.Record(smtpStepHelo);
    StartCommand(smtpHelo, QLatin1String(kHelo) + SignOnName(), {kCodeOk});
}

void TSmtpClientBase::Vrfy() {
    StartCommand(smtpVrfy, QLatin1String(kVrfy) + FHdrTo, {kCodeOk});
}

void TSmtpClientBase::MailFrom() {
    RequireReady();
    FChain.Record(smtpStepMailFrom);
    StartCommand(smtpMailFrom, AddressArgument(kMailFrom, FFromName), {kCodeOk});
}

void TSmtpClientBase::RcptTo() {
    if (FRcptName.isEmpty())
        throw SmtpException(kRcptListEmpty);
    RequireReady();
    // Every entry is checked before the first is sent: a later one cannot be refused halfway.
    for (const QString& entry : FRcptName) {
        if (HasLineBreak(entry))
            throw SmtpException(std::string(kLineBreakInCommand) + "RCPT");
    }
    FChain.Record(smtpStepRcptTo);
    // RcptToNext advances before it reads, so the first recipient is at position 0.
    RcptPos = -1;
    RcptToNext();
}

// Every recipient but the last gets a continuation that sends the next one. With three entries,
// positions 0 and 1 carry one, and position 2 has none, so HandleReply completes the request after
// its reply.
void TSmtpClientBase::RcptToNext() {
    ++RcptPos;
    if (RcptPos >= FRcptName.size()) {
        // The list shrank under us: the last reply decides.
        NotifyRequestDone(quint16(ResultCode));
        return;
    }
    const bool last = RcptPos == FRcptName.size() - 1;
    std::function<void()> next;
    if (!last) {
        next = [this] {
            // The state is still smtpWaitingResponse while the continuation runs, and StartCommand
            // refuses to send in that state.
            ReadyForNextStep();
            RcptToNext();
        };
    }
    StartCommand(smtpRcptTo, AddressArgument(kRcptTo, FRcptName.at(RcptPos)),
                 {kCodeOk, kCodeForwarded}, std::move(next));
}

void TSmtpClientBase::Quit() {
    RequireReady();
    // Without a connection there is nothing to send: the request completes with 0, still through
    // the event loop like the others. StartCommand is not used on that path, so the kind is set
    // here.
    if (FConnected) {
        StartCommand(smtpQuit, QLatin1String(kQuit), {kCodeClosing});
        return;
    }
    CurrentRequest = smtpQuit;
    DoneReported = false;
    NotifyRequestDone(0);
}

void TSmtpClientBase::Rset() {
    StartCommand(smtpRset, QLatin1String(kRset), {kCodeOk});
}

void TSmtpClientBase::Abort() {
    DisarmWait();
    // The abort state holds while lookup and socket are cancelled: if that completes a chain step,
    // Run sees it and ends the chain as aborted instead of starting the next step.
    SetState(smtpAbort);
    FSocket->CancelDnsLookup();
    FData.Detach();
    FSocket->Abort();
    SetState(smtpReady);
}

void TSmtpClientBase::Ehlo() {
    RequireReady();
    RequireConnected();
    const QString line = QLatin1String(kEhlo) + SignOnName();
    FChain.Record(smtpStepEhlo);
    // HandleReply passes every reply line to FTls, so this call and EndEhlo enclose the lines that
    // belong to the EHLO reply.
    FTls.BeginEhlo();
    StartCommand(smtpEhlo, line, {kCodeOk}, [this] {
        FTls.EndEhlo();
        if (!FConnected)
            return; // the closed connection completes the request
        // A refusal leaves ExtendedSmtp as Connect set it, false on a fresh connection. In a
        // chain, Run then answers the refusal by greeting with HELO.
        if (ResultCode == 0)
            ExtendedSmtp = true;
        NotifyRequestDone(quint16(ResultCode));
    });
}

void TSmtpClientBase::StartTls() {
    FTls.Start();
}

void TSmtpClientBase::Auth() {
    FAuth.Start();
}

void TSmtpClientBase::Data() {
    FData.Start();
}

// AUTH belongs to extended SMTP, so a login needs EHLO, while HELO is enough without one. If the
// chain is refused at its first step the caller gets an exception; later failures arrive as the
// chain's completion.
void TSmtpClientBase::OpenSession() {
    if (FAuthType == smtpAuthNone)
        FChain.Start(smtpOpenSession, {smtpStepConnect, smtpStepHelo});
    else
        FChain.Start(smtpOpenSession, {smtpStepConnect, smtpStepEhlo, smtpStepAuth});
}

void TSmtpClientBase::DeliverMail() {
    FChain.Start(smtpDeliverMail, {smtpStepMailFrom, smtpStepRcptTo, smtpStepData});
}

// --- message body hooks and file access ------------------------------------------------------

void TSmtpClientBase::NotifyProcessHeader(QStringList& HdrLines) {
    if (OnProcessHeader)
        OnProcessHeader(this, HdrLines);
}

void TSmtpClientBase::NotifyHeaderLine(QString& Msg, int Size) {
    if (OnHeaderLine)
        OnHeaderLine(this, Msg, Size);
    // The cut comes after the handler, so lines it made longer are bounded too: a Size of 10
    // leaves at most 9 characters.
    Msg.truncate(Size - 1);
}

// Without a handler the body ends at once and MsgLine is left as it was. With one, the handler
// ends the body by clearing More, and its line is cut to MaxLen characters.
void TSmtpClientBase::NextBodyLine(int LineNum, QString& MsgLine, int MaxLen, bool& More) {
    if (!OnGetData) {
        More = false;
        return;
    }
    MsgLine.clear();
    OnGetData(this, LineNum, MsgLine, MaxLen, More);
    MsgLine.truncate(MaxLen);
}

void TSmtpClientBase::OpenAttachment(AttachmentFile& File, const QString& Path) {
    File.open(Path);
}

// Each byte becomes one character, so the length of the line is unchanged; the file decides
// through More whether another line follows.
void TSmtpClientBase::ReadEncodedLine(AttachmentFile& File, QString& Line, bool& More) {
    Line = QString::fromLatin1(File.readEncodedLine(More));
}

void TSmtpClientBase::CloseAttachment(AttachmentFile& File) {
    File.close();
}
