#include "alert/LockedFile.h"

#include "platform/NoFollow.h"

#include <QElapsedTimer>
#include <QFile>

#include <utility>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LockedFile {
namespace {

// Between two tries of a lock another program holds.
constexpr long kLockPollNs = 5'000'000;
constexpr char kLockBusy[] = "%1 is locked by another program";
constexpr char kKeptChanging[] = "%1 kept changing";

QString Errno(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(strerror(errno));
}

// flock before the bound; false when another program held it all along.
bool LockWithin(int fd, int operation, int waitMs, const QElapsedTimer& waited) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited.elapsed() >= waitMs)
            return false;
        const timespec pause{0, kLockPollNs};
        ::nanosleep(&pause, nullptr);
    }
}

// True while the name still leads to the locked file: a writer renames a new file over it,
// and a lock on the old one guards nothing.
bool StillNamed(int fd, const QByteArray& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

Fd::~Fd() {
    if (FFd >= 0)
        ::close(FFd);
}

int Fd::release() {
    return std::exchange(FFd, -1);
}

QString checkOurs(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Errno("fstat");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    return {};
}

Opened open(const QString& fileName, int flags, int operation, int waitMs, int* fd, QString* why) {
    const QByteArray path = QFile::encodeName(fileName);
    QElapsedTimer waited; // one bound for every reopening
    waited.start();
    // Each reopening follows another program's write, so only the time bounds them.
    while (waited.elapsed() < waitMs) {
        const int opened = NoFollow::open(fileName, flags | O_NONBLOCK, 0600);
        if (opened < 0) {
            const bool missing = errno == ENOENT;
            *why = Errno(path.constData());
            return missing ? Opened::Missing : Opened::NotOurs;
        }
        Fd guard(opened);
        if (const QString bad = checkOurs(opened); !bad.isEmpty()) {
            *why = fileName + QStringLiteral(": ") + bad;
            return Opened::NotOurs;
        }
        if (!LockWithin(opened, operation, waitMs, waited)) {
            *why = QString::fromLatin1(kLockBusy).arg(fileName);
            return Opened::Busy;
        }
        if (StillNamed(opened, path)) {
            *fd = guard.release();
            return Opened::Locked;
        }
    }
    *why = QString::fromLatin1(kKeptChanging).arg(fileName);
    return Opened::Busy;
}

QByteArray readBounded(int fd, qint64 maxBytes) {
    QByteArray text;
    char buffer[4096];
    while (text.size() <= maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text.left(maxBytes + 1);
}

} // namespace LockedFile
