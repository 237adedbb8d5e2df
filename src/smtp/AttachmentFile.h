#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

// Raised when an attachment cannot be opened or read.
class AttachmentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One attached file, read as raw bytes and handed out as Base64 lines of at most
// 60 characters (45 bytes each), so that only one line of it is ever in memory.
class AttachmentFile {
public:
    static constexpr qint64 kBytesPerLine = 45;

    void open(const QString& path);
    // The next line; `more` is false once the end of the file has been reached.
    // At the end of the file before any byte is read the line is empty.
    QByteArray readEncodedLine(bool& more);
    void close();
    bool isOpen() const { return file_.isOpen(); }

private:
    QFile file_;
};
