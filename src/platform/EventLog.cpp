#include "platform/EventLog.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

LogOpenError::LogOpenError(const QString& message, bool heldByAnother)
    : std::runtime_error(message.toStdString()), heldByAnother_(heldByAnother) {}

LogWriteError::LogWriteError(const QString& message) : std::runtime_error(message.toStdString()) {}

EventLog::~EventLog() {
    close();
}

void EventLog::open(const QString& fileName) {
    close();
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const QString shown = QFileInfo(fileName).absoluteFilePath();
    if (fd < 0) {
        const int err = errno;
        throw LogOpenError(
            QStringLiteral("Cannot open the log file \"%1\": %2.").arg(shown, reason(err)), false);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        const bool held = err == EWOULDBLOCK || err == EAGAIN;
        throw LogOpenError(
            QStringLiteral("Cannot lock the log file \"%1\": %2.").arg(shown, reason(err)), held);
    }
    fd_ = fd;
    fileName_ = fileName;
}

void EventLog::appendLine(const QString& text, Timestamp::Pattern pattern) {
    if (fd_ < 0)
        return;
    const QByteArray bytes = (Timestamp::line(text, pattern) + QStringLiteral("\r\n")).toUtf8();
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            throw LogWriteError(QStringLiteral("Cannot write to the log file \"%1\": %2.")
                                    .arg(QFileInfo(fileName_).absoluteFilePath(), reason(err)));
        }
        p += n;
        left -= n;
    }
}

void EventLog::close() {
    if (fd_ >= 0) {
        ::close(fd_); // also drops the lock
        fd_ = -1;
    }
}
