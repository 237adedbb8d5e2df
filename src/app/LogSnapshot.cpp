/*
 * Copies the log to a second file and reads that copy back as bytes, opening both through
 * NoFollow. copy reports failure by its result and leaves no partial file it made, while load
 * throws LogSnapshotError with the reason.
 */
#include "app/LogSnapshot.h"

#include "platform/NoFollow.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

LogSnapshotError::LogSnapshotError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace {

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped; an
        // interrupted one is repeated.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool copyAll(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer, n))
            return false;
    }
}

} // namespace

bool LogSnapshot::copy(const QString& from, const QString& to) {
    // A link in the copy's place is left alone (the copy is not made); a stale copy is removed
    // and a new one made that no link put there meanwhile can redirect.
    if (NoFollow::isLink(to))
        return false;
    const QByteArray target = QFile::encodeName(to);
    // ENOENT is no failure: there was simply no earlier copy to remove.
    if (::unlink(target.constData()) != 0 && errno != ENOENT)
        return false;
    const int in = NoFollow::open(from, O_RDONLY);
    if (in < 0)
        return false;
    // O_EXCL makes this fail if anything has taken the name since the unlink.
    const int out = NoFollow::open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyAll(in, out);
    ::close(in);
    // Closing can report a write error that write itself did not, so it counts against the copy.
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

QByteArray LogSnapshot::load(const QString& fileName) {
    const int fd = NoFollow::open(fileName, O_RDONLY);
    QFile f;
    // Once opened, f owns the descriptor and closes it on every way out, the later throw included.
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : f.errorString();
        if (fd >= 0)
            ::close(fd);
        throw LogSnapshotError(QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, why));
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got even after an error, so only error() tells a short read from a
    // whole one.
    if (f.error() != QFileDevice::NoError)
        throw LogSnapshotError(
            QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, f.errorString()));
    return bytes;
}

void LogSnapshot::remove(const QString& fileName) {
    QFile::remove(fileName);
}
