/*
 * Supplies a message body one line per NextBodyLine call. Data resets the whole supply before the
 * base class starts sending, so a body cut short last time leaves nothing behind. The lines come
 * in a fixed order: queued lines, MailMessage, the OnGetData text and, when a boundary was made,
 * the attached files. Attachments put their header and closing lines into the same queue, which is
 * why the queue is looked at first.
 */
#include "smtp/SmtpClient.h"

#include "platform/Clock.h"
#include "smtp/MimeParts.h"
#include "smtp/SmtpTexts.h"

#include <QFileInfo>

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
    // A file can still be open here when the previous message ended before its last line was read.
    if (FileOpen) {
        FFile.close();
        FileOpen = false;
    }
    FileIndex = 0;
    // An empty Boundary marks a message without attachments. NotifyHeaderLine and NextBodyLine
    // both test it, so the one left by an earlier multipart message has to go.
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
        // The shared list is let go with its last line. The position then lies past the end of the
        // empty list, so later calls skip this branch.
        if (BodyTextPos == BodyText.size())
            BodyText.clear();
        return;
    }
    if (TextPending) {
        ++TextLineNum;
        bool more = true;
        QString line;
        TSmtpClientBase::NextBodyLine(TextLineNum, line, MaxLen, more);
        // A line that comes with more set to false is dropped, and the same call goes on to the
        // attachments.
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

void TSmtpClient::SetEmailFiles(const QStringList& files) {
    // The old list is gone before the new names are checked, so a missing file leaves a shortened
    // new list, not the former one.
    FEmailFiles.clear();
    for (const QString& entry : files) {
        const QString name = entry.trimmed();
        if (name.isEmpty())
            continue;
        const QFileInfo info(name);
        if (!info.exists() || info.isDir())
            throw SmtpException(
                (QLatin1String(SmtpTexts::kFileNotFound) + name + QLatin1Char('\'')).toStdString());
        FEmailFiles.append(name);
    }
}

void TSmtpClient::NotifyHeaderLine(QString& Msg, int Size) {
    if (!Boundary.isEmpty() && MimeParts::isContentTypeLine(Msg))
        Msg = MimeParts::multipartContentType(Boundary);
    TSmtpClientBase::NotifyHeaderLine(Msg, Size);
}

void TSmtpClient::NotifyAttachContentType(int FileNumber, QString& FileName, QString& ContentType) {
    if (OnAttachContentType)
        OnAttachContentType(this, FileNumber, FileName, ContentType);
}

void TSmtpClient::NotifyAttachHeader(int FileNumber, const QString& FileName,
                                     QStringList& HdrLines) {
    if (OnAttachHeader)
        OnAttachHeader(this, FileNumber, FileName, HdrLines);
}

void TSmtpClient::PrepareMultipart() {
    Boundary = MimeParts::boundaryAt(Clock::current().now());
    PendingLines.append(MimeParts::preamble(Boundary, ContentTypeText(), FCharSet));
}

// With one file, successive calls to NextBodyLine give an empty line, the queued part header, a
// blank line, the encoded lines, the queued closing lines and at last More = false.
void TSmtpClient::NextAttachmentLine(QString& MsgLine, bool& More) {
    try {
        if (FileOpen) {
            bool moreOfFile = false;
            ReadEncodedLine(FFile, MsgLine, moreOfFile);
            More = true; // this line is sent in any case
            if (moreOfFile)
                return;
            CloseAttachment(FFile);
            FileOpen = false;
            ++FileIndex;
            if (FileIndex >= FEmailFiles.size())
                PendingLines.append(MimeParts::closing(Boundary));
            return;
        }
        if (FileIndex >= FEmailFiles.size()) {
            More = false;
            return;
        }

        // The next file's part starts: an empty line now, its header lines next.
        MsgLine.clear();
        const QString path = FEmailFiles.at(FileIndex);
        OpenAttachment(FFile, path);
        FileOpen = true;
        const QString pathName = MimeParts::fileNamePart(path);
        QString fileName = pathName;
        QString contentType = QString::fromLatin1(MimeParts::kDefaultAttachmentType);
        NotifyAttachContentType(FileIndex, fileName, contentType);
        PendingLines.append(MimeParts::partHeader(Boundary, contentType, fileName, pathName));
        // NextBodyLine gets here with an empty queue, so the handler sees the lines of this part
        // alone and may change them. The blank line that ends the header is added after it has
        // run.
        NotifyAttachHeader(FileIndex, fileName, PendingLines);
        PendingLines.append(QString());
        More = true;
    } catch (const std::exception& e) {
        // The body ends here (the message is closed with "." without its closing boundary).
        // The file is not left open behind it, and the reason stays in ErrorMessage.
        if (FileOpen) {
            FFile.close();
            FileOpen = false;
        }
        if (FErrorMessage.isEmpty())
            FErrorMessage =
                QLatin1String(SmtpTexts::kLocalFailurePrefix) + QString::fromUtf8(e.what());
        throw;
    }
}
