/*
 * Appends stamped lines to the log file and holds them in memory while they cannot be written.
 * appendLine() queues a line in waiting_ and flush() writes the queue from the front, so the file
 * keeps the order of the calls. When the queue is full, lines are only counted, and one mark line
 * tells of them once writing works again. After a failed append, retry_ calls flush() until the
 * queue is empty. open() also locks the log's directory, until close().
 */
#include "platform/EventLog.h"

#include "platform/Clock.h"
#include "platform/NoFollow.h"
#include "platform/PlatformTexts.h"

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

EventLog::EventLog() {
    retry_.setInterval(kRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { flush(); });
}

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
    // The lock is on the directory, not on the file, so reopen() can change files without giving
    // it up.
    const int lockFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0) {
        const int err = errno;
        throw LogOpenError(cannotOpen(fileName, err), false);
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lockFd);
        // Only a lock held elsewhere sets the flag; another flock() error does not.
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
    // Set only when both descriptors are open, so a throw above leaves the log closed, even if one
    // was open before.
    fd_ = fd;
    lockFd_ = lockFd;
    fileName_ = fileName;
}

void EventLog::reopen() {
    if (fd_ < 0)
        return;
    // Opened before the old file is closed: if this throws, logging goes on into the old one.
    const int fd = openForAppend(fileName_);
    if (fd < 0) {
        const int err = errno;
        throw LogOpenError(cannotOpen(fileName_, err), false);
    }
    ::close(fd_);
    fd_ = fd;
    // The rest of a line cut short belongs to the old file; the new one gets whole lines.
    frontWritten_ = 0;
    flush();
}

bool EventLog::appendLine(const QString& text, Timestamp::Pattern pattern) {
    // Without an open file the line is dropped, and that does not count as a failure.
    if (fd_ < 0)
        return true;
    const QDateTime now = Clock::current().now();
    const bool wasFailing = !waiting_.empty() || lost_ > 0;
    if (wasFailing)
        flush(); // makes room before this line asks for it
    wait((Timestamp::format(now, pattern) + text + QStringLiteral("\r\n")).toUtf8(), now);
    if (flush())
        return true;
    // A running timer is left alone, since start() would begin its period anew and frequent lines
    // would keep putting the retry off.
    if (!retry_.isActive())
        retry_.start();
    // Throws only when nothing was waiting or lost before this line; later lines of the same
    // trouble just return false.
    if (!wasFailing)
        throw LogWriteError(failure());
    return false;
}

void EventLog::wait(QByteArray bytes, const QDateTime& when) {
    // Once a line is lost, those after it are lost too until the mark is written: the file
    // keeps its order.
    const bool room = lost_ == 0 && static_cast<int>(waiting_.size()) < kMaxWaitingLines &&
                      waitingBytes_ + bytes.size() <= kMaxWaitingBytes;
    if (room) {
        waitingBytes_ += bytes.size();
        waiting_.push_back(std::move(bytes));
        return;
    }
    // The first loss fixes the start time and the cause; later ones raise the count and move the
    // end. Losses at 10:00, 10:01 and 10:05 are told as 3, from 10:00 to 10:05.
    if (lost_++ == 0) {
        firstLost_ = when;
        lostErrno_ = lastErrno_;
    }
    lastLost_ = when;
}

bool EventLog::flush() {
    for (;;) {
        while (!waiting_.empty())
            if (!writeFront())
                return false;
        if (lost_ == 0)
            break;
        // Its own stamp is the time the disk took lines again.
        const QString sep = Timestamp::timeSeparator();
        const auto at = [&](const QDateTime& t) {
            return Timestamp::format(t, Timestamp::Pattern::WithoutSpace, sep);
        };
        const QString why = reason(lostErrno_);
        const QString text =
            lost_ == 1 ? QString::fromLatin1(PlatformTexts::kLogLineLost).arg(at(firstLost_), why)
                       : QString::fromLatin1(PlatformTexts::kLogLinesLost)
                             .arg(QString::number(lost_), at(firstLost_), at(lastLost_), why);
        QByteArray mark = (Timestamp::line(text) + QStringLiteral("\r\n")).toUtf8();
        // The count now lives in the mark's text, so later losses start a new one. The mark joins
        // the queue without the room check, and the next turn of the loop writes it.
        lost_ = 0;
        waitingBytes_ += mark.size();
        waiting_.push_back(std::move(mark));
    }
    retry_.stop();
    return true;
}

bool EventLog::writeFront() {
    const QByteArray& line = waiting_.front();
    // frontWritten_ outlives a failed call: a 100-byte line cut after 60 bytes goes on with the
    // remaining 40 and repeats nothing.
    while (frontWritten_ < line.size()) {
        const ssize_t n = ::write(fd_, line.constData() + frontWritten_,
                                  static_cast<size_t>(line.size() - frontWritten_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write() that returns 0 sets no errno, so EIO is reported for it.
            lastErrno_ = n < 0 ? errno : EIO;
            return false;
        }
        frontWritten_ += n;
    }
    waitingBytes_ -= line.size();
    waiting_.pop_front();
    frontWritten_ = 0;
    return true;
}

QString EventLog::failure() const {
    return QStringLiteral("Cannot write to the log file \"%1\": %2.")
        .arg(QFileInfo(fileName_).absoluteFilePath(), reason(lastErrno_));
}

void EventLog::close() {
    if (fd_ >= 0) {
        // The last try: what still cannot be written is dropped below, with the count of lost
        // lines.
        flush();
        ::close(fd_);
        fd_ = -1;
    }
    retry_.stop();
    waiting_.clear();
    waitingBytes_ = 0;
    frontWritten_ = 0;
    lost_ = 0;
    // Released last, so nobody else gets the lock while the final lines are being written.
    if (lockFd_ >= 0) {
        ::close(lockFd_); // drops the lock
        lockFd_ = -1;
    }
}
