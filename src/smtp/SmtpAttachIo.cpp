// TSmtpClientBase: file access for attachments.
#include "smtp/SmtpClientBase.h"

#include "smtp/AttachmentFile.h"

void TSmtpClientBase::OpenAttachment(AttachmentFile& File, const QString& Path) {
    File.open(Path);
}

// More can already be false when the last line with data is handed out, so use Line before acting
// on More.
void TSmtpClientBase::ReadEncodedLine(AttachmentFile& File, QString& Line, bool& More) {
    Line = QString::fromLatin1(File.readEncodedLine(More));
}

void TSmtpClientBase::CloseAttachment(AttachmentFile& File) {
    File.close();
}
