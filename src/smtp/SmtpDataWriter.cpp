/*
 * Sends a mail message over the client's connection, one line at a time. Start prepares the header
 * lines and issues DATA; once the reply arrives, Next sends a single line and returns. The
 * socket's data-sent notification then calls Next again, so at most one line is queued per round.
 * Header lines go first, body lines are fetched from the client as they are needed, and a lone "."
 * closes the message. ItemPos, BodyLineNum and MoreBody carry the position between rounds, and
 * BuildHeaderLines resets them.
 */
#include "smtp/SmtpDataWriter.h"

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
    // Runs from the end, so an insertion shifts only characters already looked at. "a\n.b" becomes
    // "a\n..b", and "." becomes "..".
    for (qsizetype i = line.size() - 1; i >= 0; --i) {
        if (line[i] != u'.')
            continue;
        if (i == 0 || line[i - 1] == u'\n' || line[i - 1] == u'\r')
            line.insert(i, u'.');
    }
    return line;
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
    // HeaderLines stays empty here, so the first Next goes straight to the body.
    if (Client.FOwnHeaders) {
        ItemPos = 0;
        return;
    }
    const TSmtpClientBase& c = Client;
    auto add = [this](const char* name, const QString& value) {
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
    HeaderLines.append(QLatin1String(kHdrContentType) + c.FContentTypeText +
                       QLatin1String(kHdrCharset) + c.FCharSet + QLatin1Char('"'));
    add(kHdrDate, GmtDateText(Clock::current().now()));
    HeaderLines.append(QLatin1String(kHdrXMailer) + QLatin1String(kVersion));
    // The handler may edit the list; the blank line that separates headers from body is appended
    // afterwards so that it stays last.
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
    if (ItemPos + 1 < HeaderLines.size()) {
        ++ItemPos;
        QString line = HeaderLines.at(ItemPos).left(kMaxLineLength);
        Client.NotifyHeaderLine(line, kLineBufferSize);
        // The handler may have made the line longer, so it is cut a second time.
        line.truncate(kMaxLineLength);
        Client.NotifyDisplay(QStringLiteral("> ") + line);
        SendLine(line);
        return;
    }
    ItemPos = HeaderLines.size();
    if (MoreBody) {
        ++BodyLineNum;
        QString line;
        try {
            Client.NextBodyLine(BodyLineNum, line, kMaxLineLength, MoreBody);
        } catch (...) {
            // A failing provider ends the body; the message is closed as usual.
            MoreBody = false;
        }
        // When the provider clears MoreBody, whatever it left in the line during that call is not
        // sent.
        if (MoreBody) {
            line.truncate(kMaxLineLength);
            // Stuffing follows the cut, so a 1023-character line that starts with "." goes out
            // with 1024 characters and loses nothing.
            line = DotStuffed(line);
            Client.NotifyDisplay(QStringLiteral("> ") + line);
            SendLine(line);
            return;
        }
    }
    // Detached before the "." goes out, or its own data-sent notification would run Next again.
    Detach();
    Client.ReadyForNextStep();
    Client.StartCommand(smtpData, QLatin1String(kEndOfData), {kCodeOk});
}

void SmtpDataWriter::SendLine(const QString& Line) {
    if (!Attached) {
        Client.FSocket->OnDataSent = [this](TAsyncSocket* s, quint16 e) { OnDataSent(s, e); };
        Attached = true;
    }
    // Armed anew for each line, not once for the whole message.
    Client.ArmWait(kWaitMessage);
    Client.FSocket->PutDataInSendBuffer(Client.WireBytes(Line));
    Client.FSocket->Send(kCrLf);
}

void SmtpDataWriter::OnDataSent(TAsyncSocket*, quint16) {
    if (!Attached)
        return;
    Client.ReadyForNextStep();
    Next();
}
