#include "smtp/SmtpDataWriter.h"

#include "platform/Clock.h"
#include "smtp/GmtDate.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpTexts.h"

#include <algorithm>

using namespace SmtpTexts;

namespace {

// Dot-stuffing: a "." that begins a line gets another in front. A line that carries its own
// line breaks is stuffed after each of them too, so no text can end the message early.
QString DotStuffed(QString line) {
    if (!line.contains(u'.'))
        return line;
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        if (line[i] != u'.')
            continue;
        if (i == 0 || line[i - 1] == u'\n' || line[i - 1] == u'\r')
            line.insert(i, u'.');
    }
    return line;
}

bool IsLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

// A header line may carry line breaks (a handler's long value, the multipart type line), but
// only as continuations: each run of breaks becomes one CR LF and the next physical line
// starts with a blank, so nothing in a value can end the header or the message.
QString Folded(const QString& line) {
    if (std::none_of(line.cbegin(), line.cend(), IsLineBreak))
        return line;
    QString out;
    out.reserve(line.size() + 8);
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!IsLineBreak(line[i])) {
            out += line[i];
            continue;
        }
        while (i + 1 < line.size() && IsLineBreak(line[i + 1]))
            ++i;
        if (i + 1 == line.size())
            break; // breaks at the end: the sender ends the line
        out += QLatin1String(kCrLf);
        if (line[i + 1] != u' ' && line[i + 1] != u'\t')
            out += u'\t';
    }
    return out;
}

} // namespace

void SmtpDataWriter::Start() {
    BuildHeaderLines();
    Client.RequireReady();
    Client.FChain.Record(smtpStepData);
    Client.StartCommand(smtpData, QLatin1String(kData), {kCodeStartInput}, [this] { Next(); });
}

void SmtpDataWriter::Detach() {
    Client.FSocket->OnDataSent = nullptr;
    Attached = false;
}

void SmtpDataWriter::BuildHeaderLines() {
    BodyLineNum = 0;
    MoreBody = true;
    ItemPos = -1;
    HeaderLines.clear();
    if (Client.FOwnHeaders) {
        ItemPos = 0;
        return;
    }
    const TSmtpClientBase& c = Client;
    auto add = [this](const char* name, const QString& value) {
        if (std::any_of(value.cbegin(), value.cend(), IsLineBreak))
            throw SmtpException(kLineBreakInHeader + QByteArray(name).chopped(2).toStdString());
        HeaderLines.append(QLatin1String(name) + value);
    };
    if (!c.FHdrReplyTo.trimmed().isEmpty())
        add(kHdrReplyTo, c.FHdrReplyTo);
    if (!c.FHdrReturnPath.trimmed().isEmpty())
        add(kHdrReturnPath, c.FHdrReturnPath);
    if (!c.FHdrFrom.isEmpty())
        add(kHdrFrom, c.FHdrFrom);
    if (!c.FHdrTo.isEmpty())
        add(kHdrTo, c.FHdrTo);
    if (!c.FHdrCc.isEmpty())
        add(kHdrCc, c.FHdrCc);
    if (!c.FHdrSubject.isEmpty())
        add(kHdrSubject, c.FHdrSubject);
    if (!c.FHdrSender.trimmed().isEmpty())
        add(kHdrSender, c.FHdrSender);
    else if (!c.FHdrFrom.trimmed().isEmpty())
        add(kHdrSender, c.FHdrFrom);
    HeaderLines.append(QLatin1String(kHdrMimeVersion));
    add(kHdrContentType,
        c.FContentTypeText + QLatin1String(kHdrCharset) + c.FCharSet + QLatin1Char('"'));
    add(kHdrDate, GmtDateText(Clock::current().now()));
    HeaderLines.append(QLatin1String(kHdrXMailer) + QLatin1String(kVersion));
    Client.NotifyProcessHeader(HeaderLines);
    HeaderLines.append(QString());
}

void SmtpDataWriter::Next() {
    if (!Client.FConnected) {
        Detach(); // the closed notification completes the request
        return;
    }
    if (Client.ResultCode != 0) {
        Detach();
        Client.NotifyRequestDone(quint16(Client.ResultCode));
        return;
    }
    if (!Attached) {
        Client.FSocket->OnDataSent = [this](TAsyncSocket* s, quint16 e) { OnDataSent(s, e); };
        Attached = true;
    }
    Client.ArmWait(kWaitMessage);
    // Lines go out until a bounded amount waits in the socket; the data-sent notification
    // (all of it handed to the system) asks for the next batch. The handlers and the trace
    // still see every line once and in order; the event loop runs between the batches.
    TAsyncSocket& socket = *Client.FSocket;
    do {
        QString line;
        const bool more = NextLine(line);
        if (!Attached)
            return; // a handler aborted, or the connection is gone
        if (!more) {
            Detach();
            Client.ReadyForNextStep();
            Client.StartCommand(smtpData, QLatin1String(kEndOfData), {kCodeOk});
            return;
        }
        socket.PutDataInSendBuffer(Client.WireBytes(line));
        socket.Send(kCrLf);
    } while (socket.State() == TAsyncSocket::wsConnected &&
             socket.BytesToWrite() < kMaxBytesInFlight);
}

bool SmtpDataWriter::NextLine(QString& Line) {
    if (ItemPos + 1 < HeaderLines.size()) {
        ++ItemPos;
        Line = HeaderLines.at(ItemPos).left(kMaxLineLength);
        Client.NotifyHeaderLine(Line, kLineBufferSize);
        Line.truncate(kMaxLineLength);
        Line = Folded(Line);
        Client.NotifyDisplay(QStringLiteral("> ") + Line);
        return true;
    }
    ItemPos = HeaderLines.size();
    if (!MoreBody)
        return false;
    ++BodyLineNum;
    try {
        Client.NextBodyLine(BodyLineNum, Line, kMaxLineLength, MoreBody);
    } catch (...) {
        // A failing provider ends the body; the message is closed as usual.
        MoreBody = false;
    }
    if (!MoreBody)
        return false;
    Line.truncate(kMaxLineLength);
    Line = DotStuffed(Line);
    Client.NotifyDisplay(QStringLiteral("> ") + Line);
    return true;
}

void SmtpDataWriter::OnDataSent(TAsyncSocket*, quint16) {
    if (!Attached)
        return;
    Client.ReadyForNextStep();
    Next();
}
