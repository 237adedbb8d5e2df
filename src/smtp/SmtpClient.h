#pragma once

#include "smtp/AttachmentFile.h"
#include "smtp/SmtpClientBase.h"

#include <QString>
#include <QStringList>

// The SMTP client placed on forms: fills the body from MailMessage (then OnGetData) and can
// attach files as a multipart/mixed message.
class TSmtpClient : public TSmtpClientBase {
    Q_OBJECT
public:
    explicit TSmtpClient(QObject* owner = nullptr);
    ~TSmtpClient() override;

    const QStringList& EmailFiles() const { return FEmailFiles; }
    // Trims each entry, skips empty ones and raises "File not found '<name>'" for a missing
    // file (the entries before it stay).
    void SetEmailFiles(const QStringList& files);

    TSmtpAttachmentContentType OnAttachContentType;
    TSmtpAttachHeader OnAttachHeader;

    void Data() override;

protected:
    void NextBodyLine(int LineNum, QString& MsgLine, int MaxLen, bool& More) override;
    void NotifyHeaderLine(QString& Msg, int Size) override;
    virtual void NotifyAttachContentType(int FileNumber, QString& FileName, QString& ContentType);
    virtual void NotifyAttachHeader(int FileNumber, const QString& FileName, QStringList& HdrLines);

    void PrepareBody();
    // The multipart preamble when files are attached.
    void PrepareMultipart();
    // After the text: the next encoded line of the open file, or the next file's part.
    void NextAttachmentLine(QString& MsgLine, bool& More);

    QStringList FEmailFiles;
    QStringList PendingLines;
    // The MailMessage lines of the message being sent, handed out by position after
    // PendingLines, so a long message is never copied line by line.
    QStringList BodyText;
    int BodyTextPos = 0;
    QString Boundary;
    int FileIndex = 0;
    AttachmentFile FFile;
    bool FileOpen = false;
    bool TextPending = false;
    int TextLineNum = 0;
};
