#pragma once

#include "smtp/AsyncSocket.h"
#include "smtp/SmtpAuthExchange.h"
#include "smtp/SmtpChainRunner.h"
#include "smtp/SmtpDataWriter.h"
#include "smtp/SmtpReplyBuffer.h"
#include "smtp/SmtpTlsSession.h"
#include "smtp/SmtpTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <initializer_list>

class AttachmentFile;

// The asynchronous SMTP client engine. Each request only starts work and returns; socket
// notifications drive it, and its completion arrives later through the event loop as
// OnRequestDone. One request at a time; everything runs on the UI thread.
//
// The engine (state, replies, completion, failures, Connect and the one-line requests) is
// here; the message (SmtpDataWriter), the AUTH exchange (SmtpAuthExchange) and the chained
// requests (SmtpChainRunner) are classes of their own, owned by the client.
class TSmtpClientBase : public QObject {
    Q_OBJECT
public:
    explicit TSmtpClientBase(QObject* owner = nullptr);
    ~TSmtpClientBase() override;

    // Properties.
    QString Host() const { return FHost; }
    void SetHost(const QString& v) { FHost = v; }
    QString LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(const QString& v) { FLocalAddr = v; }
    QString Port() const { return FPort; }
    void SetPort(const QString& v) { FPort = v; }
    QString SignOn() const { return FSignOn; }
    void SetSignOn(const QString& v) { FSignOn = v; }
    QString Username() const { return FUsername; }
    void SetUsername(const QString& v) { FUsername = v; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v) { FPassword = v; }
    TSmtpAuthType AuthType() const { return FAuthType; }
    void SetAuthType(TSmtpAuthType v) { FAuthType = v; }
    QString FromName() const { return FFromName; }
    void SetFromName(const QString& v) { FFromName = v; }
    const QStringList& RcptName() const { return FRcptName; }
    void SetRcptName(const QStringList& v) { FRcptName = v; }
    const QStringList& MailMessage() const { return FMailMessage; }
    void SetMailMessage(const QStringList& v) { FMailMessage = v; }
    QString HdrFrom() const { return FHdrFrom; }
    void SetHdrFrom(const QString& v) { FHdrFrom = v; }
    QString HdrTo() const { return FHdrTo; }
    void SetHdrTo(const QString& v) { FHdrTo = v; }
    QString HdrCc() const { return FHdrCc; }
    void SetHdrCc(const QString& v) { FHdrCc = v; }
    QString HdrReplyTo() const { return FHdrReplyTo; }
    void SetHdrReplyTo(const QString& v) { FHdrReplyTo = v; }
    QString HdrReturnPath() const { return FHdrReturnPath; }
    void SetHdrReturnPath(const QString& v) { FHdrReturnPath = v; }
    QString HdrSubject() const { return FHdrSubject; }
    void SetHdrSubject(const QString& v) { FHdrSubject = v; }
    QString HdrSender() const { return FHdrSender; }
    void SetHdrSender(const QString& v) { FHdrSender = v; }
    TSmtpState State() const { return FState; }
    QString CharSet() const { return FCharSet; }
    void SetCharSet(const QString& v) { FCharSet = v; }
    TSmtpContentType ContentType() const { return FContentType; }
    void SetContentType(TSmtpContentType v);
    QString ErrorMessage() const { return FErrorMessage; }
    QString LastResponse() const { return FLastResponse; }
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    bool OwnHeaders() const { return FOwnHeaders; }
    void SetOwnHeaders(bool v) { FOwnHeaders = v; }
    // Longest wait for any step (lookup, connect, banner, each reply, each data line), in
    // seconds; when it passes the connection is dropped and the request completes with 10060.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int seconds) { FTimeout = seconds; }

    // Set by the client.
    bool Connected() const { return FConnected; }
    // Why the last failed request failed, as a person would put it ("connection refused by
    // 127.0.0.1:2525", "no answer within 60 s while waiting for the greeting"), and its kind
    // (one of SmtpTexts::kFailureKinds). Beside LastResponse, which keeps the designed
    // texts; a server's words in it are as received.
    QString FailureReason() const { return FFailureReason; }
    QString FailureKind() const { return QLatin1String(FFailureKind); }

    // Beside the designed plain session: TLS from the first byte (for the next Connect) or
    // STARTTLS, certificate rules, and the server's EHLO offer.
    void SetTlsOnConnect(bool on) { FTls.SetOnConnect(on); }
    void SetTlsOptions(const TAsyncSocket::TlsOptions& options) { FTls.SetOptions(options); }
    bool TlsActive() const { return FSocket->Encrypted(); }
    // The reply lines of the last EHLO, as the server sent them.
    const QStringList& EhloLines() const { return FTls.EhloLines(); }
    // STARTTLS and the handshake (request kind smtpStartTls); completes once protected.
    virtual void StartTls();
    // The text of the content type ("text/plain" or "text/html").
    QString ContentTypeText() const { return FContentTypeText; }

    // Events.
    TSmtpDisplay OnDisplay;
    TSmtpDisplay OnCommand;
    TSmtpDisplay OnResponse;
    TSmtpGetDataEvent OnGetData;
    TSmtpHeaderLineEvent OnHeaderLine;
    TSmtpProcessHeaderEvent OnProcessHeader;
    TSmtpRequestDone OnRequestDone;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TSmtpNotifyEvent OnStateChange;

    // Requests.
    virtual void Connect();
    virtual void Helo();
    virtual void Ehlo();
    virtual void Auth();
    virtual void Vrfy();
    virtual void MailFrom();
    virtual void RcptTo();
    virtual void Data();
    virtual void Quit();
    virtual void Rset();
    virtual void Abort();
    virtual void OpenSession();
    virtual void DeliverMail();

protected:
    friend class SmtpDataWriter;
    friend class SmtpAuthExchange;
    friend class SmtpChainRunner;
    friend class SmtpTlsSession;

    // Virtual operations, each raising its event when assigned.
    virtual void NotifyDisplay(const QString& Msg);
    virtual void NotifyCommand(const QString& Msg);
    virtual void NotifyResponse(const QString& Msg);
    virtual void NotifyRequestDone(quint16 ErrorCode);
    virtual void NotifyStateChange();
    virtual void NextBodyLine(int LineNum, QString& MsgLine, int MaxLen, bool& More);
    virtual void NotifyHeaderLine(QString& Msg, int Size);
    virtual void NotifyProcessHeader(QStringList& HdrLines);
    virtual void NotifySessionConnected(quint16 Error);
    virtual void NotifySessionClosed(quint16 Error);
    virtual void SendCommand(const QString& Line);
    virtual void OpenAttachment(AttachmentFile& File, const QString& Path);
    virtual void ReadEncodedLine(AttachmentFile& File, QString& Line, bool& More);
    virtual void CloseAttachment(AttachmentFile& File);

    void SetState(TSmtpState NewState);
    // Between the steps of one request (the next recipient, an AUTH answer, the next message
    // line) State is set directly, without OnStateChange, so the next command of the same
    // request passes RequireReady.
    void ReadyForNextStep() { FState = smtpInternalReady; }
    void RequireReady() const;
    void RequireConnected() const;
    // Sends Line and waits for its reply; Codes (1 to 16) count as success, AfterReply (if
    // any) runs after the final reply instead of the completion.
    void StartCommand(TSmtpRequest Kind, const QString& Line, std::initializer_list<int> Codes,
                      std::function<void()> AfterReply = {});
    void HandleReply();
    // Sends the RCPT TO line of the next RcptName entry.
    void RcptToNext();

    // Every failure is booked here: ResultCode := Result and ErrorMessage keeps the first
    // failure's text. A failure the client finds itself (LocalText not null) also puts its
    // text in LastResponse with ReplyCode 500; a server's refusal leaves its reply line there.
    void Fail(int Result, const QString& LocalText = QString());
    // A failure that ends the current request at once, reported with Reported.
    void FailRequest(int Result, const QString& LocalText, int Reported);
    // Names why the current request fails, unless an earlier failure of it is named already
    // (Fail names the ones not named before it).
    void Explain(const char* Kind, const QString& Reason);
    // A new request begins: no reason yet, a new reply.
    void BeginRequest();
    // "host:port" of the server as set.
    QString ServerText() const;
    // A socket error (connect, reset, close) in words, naming the server.
    QString NetworkReason(int Error) const;
    // What the reply in progress answers ("RCPT TO", "the message", "the connection").
    QString Answering(bool Greeting) const;
    // Counts a reply line; false (and the request failed) when the reply has become too long.
    bool CountReplyLine(qsizetype Bytes);

    // The name sent with HELO/EHLO: SignOn, else the local host name.
    QString SignOnName() const;
    // Bytes on the wire for a line of text, in CharSet.
    QByteArray WireBytes(const QString& Text) const;

    // The bounded waits.
    void ArmWait(const char* What);
    void DisarmWait();

    // Socket notifications.
    void OnSocketDnsLookupDone(TAsyncSocket* Sender, quint16 Error);
    void OnSocketSessionConnected(TAsyncSocket* Sender, quint16 Error);
    void OnSocketDataAvailable(TAsyncSocket* Sender, quint16 Error);
    void OnSocketSessionClosed(TAsyncSocket* Sender, quint16 Error);
    void OnWaitExpired();
    // Takes the complete lines out of ReplyBuffer and handles each by State.
    void ProcessReplyLines(quint16 Error);
    // Raises OnRequestDone (the posted completion arriving).
    void DeliverRequestDone(quint16 ErrorCode);
    // Drops the connection (or pending lookup) and completes with Code.
    void AbortWith(int Code);

    // Socket and reception.
    TAsyncSocket* FSocket = nullptr;
    TSmtpReplyBuffer FReplyBuffer;

    // Property storage.
    QString FHost;
    QString FLocalAddr;
    QString FPort;
    QString FSignOn;
    QString FUsername;
    QString FPassword;
    TSmtpAuthType FAuthType = smtpAuthNone;
    QString FFromName;
    QStringList FRcptName;
    QStringList FMailMessage;
    QString FHdrFrom;
    QString FHdrTo;
    QString FHdrCc;
    QString FHdrReplyTo;
    QString FHdrReturnPath;
    QString FHdrSubject;
    QString FHdrSender;
    TSmtpState FState = smtpReady;
    QString FCharSet;
    TSmtpContentType FContentType = smtpPlainText;
    QString FContentTypeText;
    QString FErrorMessage;
    QString FLastResponse;
    QString FFailureReason;
    const char* FFailureKind = "";
    // When not null, the trace shows this instead of the command line being sent (credentials).
    QString TraceMask;
    int FTag = 0;
    bool FOwnHeaders = false;
    int FTimeout = 60;
    bool FConnected = false;

    // Session.
    bool ExtendedSmtp = false;
    TSmtpRequest CurrentRequest = smtpConnect;
    bool DoneReported = true;
    int ResultCode = 0;
    int ReplyCode = 0;
    // Where each complete reply line goes while a command waits (always HandleReply).
    void (TSmtpClientBase::*ReplyHandler)() = nullptr;
    static constexpr int kMaxAcceptedCodes = 16;
    int AcceptedCodes[kMaxAcceptedCodes + 1] = {};
    std::function<void()> AfterReply;
    // Index of the RcptName entry being sent.
    int RcptPos = -1;
    // The command in flight (a step of a chained request included).
    TSmtpRequest FCommandKind = smtpConnect;
    // The reply in progress so far.
    int FReplyLines = 0;
    qsizetype FReplyBytes = 0;
    // Between the go-ahead to STARTTLS and the end of the handshake nothing received counts.
    bool FDiscardInput = false;

    // The parts with state of their own.
    SmtpDataWriter FData{*this};
    SmtpAuthExchange FAuth{*this};
    SmtpChainRunner FChain{*this};
    SmtpTlsSession FTls{*this};

    // Bounded waits: the timer, what the client is waiting for, and the code a teardown
    // in progress completes with (0 when none).
    QTimer FWaitTimer;
    const char* FWaitWhat = nullptr;
    int FWaitMs = 0;
    QElapsedTimer FWaitSince;
    // The charset last checked for sending ASCII text unchanged, and the answer.
    mutable QString FAsciiCharSet;
    mutable bool FAsciiSafe = false;
    int FAbortCode = 0;
};
