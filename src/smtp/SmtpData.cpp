/*
 * Carries out the DATA request: the header list is built first, then the command goes out, and the
 * server's go-ahead starts DataNext. From there each sent notification from the socket triggers
 * the next line, header lines first, then body lines pulled from OnGetData, then the end marker,
 * whose reply completes the request. ItemPos, BodyLineNum and MoreBody hold the position between
 * notifications.
 */
#include "platform/Clock.h"
#include "smtp/GmtDate.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpTexts.h"

using namespace SmtpTexts;

namespace {

// Dot-stuffing: a "." that begins a line gets another in front. A line that carries its own
// line breaks is stuffed after each of them too, so no text can end the message early.
QString DotStuffed(QString line) {
    if (!line.contains(u'.'))
        return line;
    // Runs backwards so an insertion never shifts positions still to be checked: ".a\n.b" becomes
    // ".a\n..b", then "..a\n..b".
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        if (line[i] != u'.')
            continue;
        if (i == 0 || line[i - 1] == u'\n' || line[i - 1] == u'\r')
            line.insert(i, u'.');
    }
    return line;
}

} // namespace

void TSmtpClientBase::Data() {
    BuildHeaderLines();
    RequireReady();
    CurrentStep = smtpStepData;
    StartCommand(smtpData, QLatin1String(kData), {kCodeStartInput}, [this] { DataNext(); });
}

void TSmtpClientBase::BuildHeaderLines() {
    BodyLineNum = 0;
    MoreBody = true;
    ItemPos = -1;
    HeaderLines.clear();
    if (FOwnHeaders) {
        // With the list left empty, DataNext goes straight to the body, so OnGetData must supply
        // the headers and the blank line after them.
        ItemPos = 0;
        return;
    }
    auto add = [this](const char* name, const QString& value) {
        HeaderLines.append(QLatin1String(name) + value);
    };
    if (!FHdrReplyTo.trimmed().isEmpty())
        add(kHdrReplyTo, FHdrReplyTo);
    if (!FHdrReturnPath.trimmed().isEmpty())
        add(kHdrReturnPath, FHdrReturnPath);
    if (!FHdrFrom.isEmpty())
        add(kHdrFrom, FHdrFrom);
    if (!FHdrTo.isEmpty())
        add(kHdrTo, FHdrTo);
    if (!FHdrCc.isEmpty())
        add(kHdrCc, FHdrCc);
    if (!FHdrSubject.isEmpty())
        add(kHdrSubject, FHdrSubject);
    if (!FHdrSender.trimmed().isEmpty())
        add(kHdrSender, FHdrSender);
    else if (!FHdrFrom.trimmed().isEmpty())
        add(kHdrSender, FHdrFrom);
    HeaderLines.append(QLatin1String(kHdrMimeVersion));
    HeaderLines.append(QLatin1String(kHdrContentType) + FContentTypeText +
                       QLatin1String(kHdrCharset) + FCharSet + QLatin1Char('"'));
    add(kHdrDate, GmtDateText(Clock::current().now()));
    HeaderLines.append(QLatin1String(kHdrXMailer) + QLatin1String(kVersion));
    // The handler may change the list freely; the blank line that separates headers from body is
    // appended afterwards, so it stays last.
    NotifyProcessHeader(HeaderLines);
    HeaderLines.append(QString());
}

void TSmtpClientBase::NotifyProcessHeader(QStringList& HdrLines) {
    if (OnProcessHeader)
        OnProcessHeader(this, HdrLines);
}

void TSmtpClientBase::NotifyHeaderLine(QString& Msg, int Size) {
    if (OnHeaderLine)
        OnHeaderLine(this, Msg, Size);
    // Size counts a buffer with room for a terminator, hence one character fewer.
    Msg.truncate(Size - 1);
}

void TSmtpClientBase::NextBodyLine(int LineNum, QString& MsgLine, int MaxLen, bool& More) {
    if (!OnGetData) {
        More = false;
        return;
    }
    MsgLine.clear();
    OnGetData(this, LineNum, MsgLine, MaxLen, More);
    MsgLine.truncate(MaxLen);
}

void TSmtpClientBase::DataNext() {
    if (!FConnected) {
        // The closed notification completes the request.
        FSocket->OnDataSent = nullptr;
        DataSentAttached = false;
        return;
    }
    // A failure booked meanwhile ends the request without the end marker, so the server never sees
    // the message as complete.
    if (ResultCode != 0) {
        FSocket->OnDataSent = nullptr;
        DataSentAttached = false;
        NotifyRequestDone(quint16(ResultCode));
        return;
    }
    if (ItemPos + 1 < HeaderLines.size()) {
        ++ItemPos;
        QString line = HeaderLines.at(ItemPos).left(kMaxLineLength);
        NotifyHeaderLine(line, kLineBufferSize);
        line.truncate(kMaxLineLength);
        NotifyDisplay(QStringLiteral("> ") + line);
        SendDataLine(line);
        return;
    }
    ItemPos = HeaderLines.size();
    if (MoreBody) {
        ++BodyLineNum;
        QString line;
        try {
            NextBodyLine(BodyLineNum, line, kMaxLineLength, MoreBody);
        } catch (...) {
            // A failing provider ends the body; the message is closed as usual.
            MoreBody = false;
        }
        // Text returned together with More = false is dropped, so a provider must clear More only
        // on the call after its last line.
        if (MoreBody) {
            line.truncate(kMaxLineLength);
            line = DotStuffed(line);
            NotifyDisplay(QStringLiteral("> ") + line);
            SendDataLine(line);
            return;
        }
    }
    // Detached before the end marker goes out, or its own sent notification would call DataNext
    // again.
    FSocket->OnDataSent = nullptr;
    DataSentAttached = false;
    FState = smtpInternalReady; // directly, as between the lines
    StartCommand(smtpData, QLatin1String(kEndOfData), {kCodeOk});
}

void TSmtpClientBase::SendDataLine(const QString& Line) {
    if (!DataSentAttached) {
        FSocket->OnDataSent = [this](TAsyncSocket* s, quint16 e) { OnSocketDataSent(s, e); };
        DataSentAttached = true;
    }
    // Armed anew for every line, so the timeout limits each line and not the whole message.
    ArmWait(kWaitMessage);
    FSocket->PutDataInSendBuffer(WireBytes(Line));
    FSocket->Send(kCrLf);
}

void TSmtpClientBase::OnSocketDataSent(TAsyncSocket*, quint16) {
    // Ignores a notification that arrives after DataNext has detached.
    if (!DataSentAttached)
        return;
    FState = smtpInternalReady;
    DataNext();
}
