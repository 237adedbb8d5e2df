#include "platform/EventLog.h"

#include "platform/NoFollow.h"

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

namespace {

// A link is refused (ELOOP): its target is not ours to append to.
int openForAppend(const QString& fileName) {
    return NoFollow::open(fileName, O_WRONLY | O_APPEND | O_CREAT, 0644);
}

QString cannotOpen(const QString& fileName, int err) {
    if (err == ELOOP)
        return NoFollow::refusal(fileName);
    return QStringLiteral("Cannot open the log file \"%1\": %2.")
        .arg(QFileInfo(fileName).absoluteFilePath(), reason(err));
}

} // namespace

void EventLog::open(const QString& fileName) {
    close();
    const QString dir = QFileInfo(fileName).absolutePath();
    const int lockFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0) {
        const int err = errno;
        throw LogOpenError(cannotOpen(fileName, err), false);
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lockFd);
        const bool held = err == EWOULDBLOCK || err == EAGAIN;
        throw LogOpenError(
            QStringLiteral("Cannot lock the directory \"%1\": %2.").arg(dir, reason(err)), held);
    }
    const int fd = openForAppend(fileName);
    if (fd < 0) {
        const int err = errno;
        ::close(lockFd);
        throw LogOpenError(cannotOpen(fileName, err), false);
    }
    fd_ = fd;
    lockFd_ = lockFd;
    fileName_ = fileName;
}

void EventLog::reopen() {
    if (fd_ < 0)
        return;
    const int fd = openForAppend(fileName_);
    if (fd < 0) {
        const int err = errno;
        throw LogOpenError(cannotOpen(fileName_, err), false);
    }
    ::close(fd_);
    fd_ = fd;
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
        ::close(fd_);
        fd_ = -1;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_); // drops the lock
        lockFd_ = -1;
    }
}
