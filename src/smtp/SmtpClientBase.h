#pragma once

#include "smtp/AsyncSocket.h"
#include "smtp/SmtpReplyBuffer.h"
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
// Where the code lives:
//   SmtpClientBase.cpp  construction, properties, state, receiving and reply handling,
//                       completion, Connect, the simple requests (Helo, Vrfy, MailFrom,
//                       RcptTo, Quit, Rset), Abort, the bounded waits
//   SmtpData.cpp        Data: header lines, DataNext, dot-stuffing, the final "."
//   SmtpAuth.cpp        Ehlo, Auth (PLAIN, LOGIN, CRAM-MD5)
//   SmtpChain.cpp       OpenSession, DeliverMail, StartChain, RunChain
//   SmtpClient.cpp      TSmtpClient: PrepareBody, NextBodyLine, Data
//   SmtpMime.cpp        TSmtpClient: EmailFiles, attachments, the multipart header line
//   SmtpAttachIo.cpp    TSmtpClientBase's file access (OpenAttachment ... CloseAttachment)
class TSmtpClientBase : public QObject {
    Q_OBJECT
public:
    explicit TSmtpClientBase(QObject* owner = nullptr);
    ~TSmtpClientBase() override;

    // Properties (published order).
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

    // Public, not published.
    bool Connected() const { return FConnected; }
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

    // Requests (virtual slots 16 to 28).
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
    // Virtual operations (slots 1 to 14), each raising its event when assigned.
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

    // Engine (SmtpClientBase.cpp).
    void SetState(TSmtpState NewState);
    void RequireReady() const;
    void RequireConnected() const;
    // Sends the RCPT TO line of the next RcptName entry.
    void RcptToNext();
    // Sends Line and waits for its reply; Codes (1 to 16) count as success, AfterReply (if
    // any) runs after the final reply instead of the completion.
    void StartCommand(TSmtpRequest Kind, const QString& Line, std::initializer_list<int> Codes,
                      std::function<void()> AfterReply = {});
    void HandleReply();
    // Records LastResponse as ErrorMessage unless a failure is recorded already.
    void RecordError();
    // Sets LastResponse, ReplyCode and ResultCode for a failure found by the client itself.
    void FailLocally(const QString& Text, int Result);
    // The name sent with HELO/EHLO: SignOn, else the local host name.
    QString SignOnName() const;
    // Bytes on the wire for a line of text, in CharSet.
    QByteArray WireBytes(const QString& Text) const;

    // The bounded waits.
    void ArmWait(const char* What);
    void DisarmWait();

    // Data (SmtpData.cpp).
    void BuildHeaderLines();
    void DataNext();
    void OnSocketDataSent(TAsyncSocket* Sender, quint16 Error);
    // Queues one message line (with CR LF) and waits for the data-sent notification.
    void SendDataLine(const QString& Line);

    // Extended session (SmtpAuth.cpp, SmtpChain.cpp).
    void AuthFailAtOnce(const QString& Text);
    void StartChain(TSmtpRequest Kind, TSmtpStepSet Steps);
    void RunChain();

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

    // Chained requests.
    TSmtpStepSet StepSet;
    TSmtpStep CurrentStep = smtpStepNone;
    int ChainResult = 0;
    bool InChain = false;
    std::function<void()> ChainContinuation;

    // Data.
    int ItemPos = -1;
    QStringList HeaderLines;
    int BodyLineNum = 0;
    bool MoreBody = false;
    bool DataSentAttached = false;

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
    bool FQuitReplied = false;
};
