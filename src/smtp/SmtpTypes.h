#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <stdexcept>

class TSmtpClientBase;

// The ordinals of these enumerations are what is stored and reported; keep the order.
enum TSmtpState : quint8 {
    smtpReady,
    smtpDnsLookup,
    smtpConnecting,
    smtpConnected,
    smtpInternalReady,
    smtpWaitingBanner,
    smtpWaitingResponse,
    smtpAbort,
};

enum TSmtpRequest : quint8 {
    smtpConnect = 0,
    smtpHelo = 1,
    smtpMailFrom = 2,
    smtpVrfy = 3,
    smtpRcptTo = 4,
    smtpData = 5,
    smtpQuit = 6,
    smtpRset = 7,
    smtpOpenSession = 8,
    smtpDeliverMail = 9,
    smtpEhlo = 10,
    smtpAuth = 11,
    // Beside the designed requests: STARTTLS and the TLS handshake that follows it.
    smtpStartTls = 12,
};

enum TSmtpAuthType : quint8 { smtpAuthNone, smtpAuthPlain, smtpAuthLogin, smtpAuthCramMD5 };

enum TSmtpContentType : quint8 { smtpHTML, smtpPlainText };

// Steps of a chained request, in the order they run.
enum TSmtpStep : quint8 {
    smtpStepNone,
    smtpStepConnect,
    smtpStepHelo,
    smtpStepEhlo,
    smtpStepAuth,
    smtpStepMailFrom,
    smtpStepRcptTo,
    smtpStepData,
};

// A small set of steps (one bit per step).
class TSmtpStepSet {
public:
    constexpr TSmtpStepSet() = default;
    constexpr TSmtpStepSet(std::initializer_list<TSmtpStep> steps) {
        for (TSmtpStep s : steps)
            Include(s);
    }
    constexpr bool Contains(TSmtpStep s) const { return (FBits & Bit(s)) != 0; }
    constexpr void Include(TSmtpStep s) { FBits |= Bit(s); }
    constexpr void Exclude(TSmtpStep s) { FBits &= ~Bit(s); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Clear() { FBits = 0; }
    constexpr bool operator==(const TSmtpStepSet&) const = default;

private:
    static constexpr quint16 Bit(TSmtpStep s) { return quint16(1u << unsigned(s)); }
    quint16 FBits = 0;
};

// Misuse of the client (a request at the wrong time, missing data).
class SmtpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Events: the first argument is always the client that raises them.
using TSmtpDisplay = std::function<void(TSmtpClientBase* Sender, const QString& Msg)>;
using TSmtpRequestDone =
    std::function<void(TSmtpClientBase* Sender, TSmtpRequest RqType, quint16 ErrorCode)>;
using TSessionConnected = std::function<void(TSmtpClientBase* Sender, quint16 Error)>;
using TSessionClosed = std::function<void(TSmtpClientBase* Sender, quint16 Error)>;
using TSmtpNotifyEvent = std::function<void(TSmtpClientBase* Sender)>;
// MsgLine comes in empty; the handler writes one line without CR LF (the client keeps at
// most MaxLen characters of it) and sets More to false to end the body.
using TSmtpGetDataEvent = std::function<void(TSmtpClientBase* Sender, int LineNum, QString& MsgLine,
                                             int MaxLen, bool& More)>;
// The handler may rewrite the line; the client keeps at most Size - 1 characters of it.
using TSmtpHeaderLineEvent = std::function<void(TSmtpClientBase* Sender, QString& Msg, int Size)>;
using TSmtpProcessHeaderEvent = std::function<void(TSmtpClientBase* Sender, QStringList& HdrLines)>;
using TSmtpAttachmentContentType = std::function<void(TSmtpClientBase* Sender, int FileNumber,
                                                      QString& FileName, QString& ContentType)>;
using TSmtpAttachHeader = std::function<void(TSmtpClientBase* Sender, int FileNumber,
                                             const QString& FileName, QStringList& HdrLines)>;
