#include "smtp/SmtpClient.h"

#include "smtp/SmtpTexts.h"

#include <algorithm>

TSmtpClient::TSmtpClient(QObject* owner) : TSmtpClientBase(owner) {}

TSmtpClient::~TSmtpClient() {
    if (FileOpen)
        FFile.close();
}

void TSmtpClient::Data() {
    PrepareBody();
    TSmtpClientBase::Data();
}

void TSmtpClient::PrepareBody() {
    TextPending = true;
    TextLineNum = 0;
    PendingLines.clear();
    if (FileOpen) {
        FFile.close();
        FileOpen = false;
    }
    FileIndex = 0;
    if (!FEmailFiles.isEmpty())
        PrepareMultipart();
    else
        Boundary.clear();
    // Shared with MailMessage, not copied; handed out after what PrepareMultipart queued.
    BodyText = FMailMessage;
    BodyTextPos = 0;
}

void TSmtpClient::NextBodyLine(int, QString& MsgLine, int MaxLen, bool& More) {
    const int limit = std::min(MaxLen, SmtpTexts::kMaxLineLength);
    if (!PendingLines.isEmpty()) {
        MsgLine = PendingLines.takeFirst().left(limit);
        More = true;
        return;
    }
    if (BodyTextPos < BodyText.size()) {
        MsgLine = BodyText.at(BodyTextPos++).left(limit);
        More = true;
        if (BodyTextPos == BodyText.size())
            BodyText.clear();
        return;
    }
    if (TextPending) {
        ++TextLineNum;
        bool more = true;
        QString line;
        TSmtpClientBase::NextBodyLine(TextLineNum, line, MaxLen, more);
        if (more) {
            MsgLine = line;
            More = true;
            return;
        }
        TextPending = false;
    }
    if (Boundary.isEmpty()) {
        More = false; // no file to attach: the body ends
        return;
    }
    NextAttachmentLine(MsgLine, More);
}
