#include "smtp/AttachmentFile.h"

void AttachmentFile::open(const QString& path) {
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly))
        throw AttachmentError(QStringLiteral("I/O error opening '%1': %2")
                                  .arg(path, file_.errorString())
                                  .toStdString());
}

QByteArray AttachmentFile::readEncodedLine(bool& more) {
    if (!file_.isOpen())
        throw AttachmentError("I/O error: attachment not open");
    char bytes[kBytesPerLine];
    qint64 got = 0;
    // A plain file gives what it has at once; short reads are only retried until the end.
    while (got < kBytesPerLine) {
        const qint64 n = file_.read(bytes + got, kBytesPerLine - got);
        if (n < 0)
            throw AttachmentError(QStringLiteral("I/O error reading '%1': %2")
                                      .arg(file_.fileName(), file_.errorString())
                                      .toStdString());
        if (n == 0)
            break;
        got += n;
    }
    // Nothing read means the end, even on a device that cannot tell it beforehand.
    more = got > 0 && !file_.atEnd();
    return QByteArray::fromRawData(bytes, qsizetype(got)).toBase64();
}

void AttachmentFile::close() {
    if (file_.isOpen())
        file_.close();
}
