#pragma once

#include <QByteArray>
#include <QString>

// A small file of ours that two programs read and change: opened without following a link,
// only when it is a regular file of this user, under its flock (waited for at most a bound),
// opened again when a writer renamed a new file over it meanwhile.
namespace LockedFile {

// Closes the descriptor (and so drops its lock) however the caller leaves.
class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    int release();

private:
    int FFd;
};

enum class Opened { Locked, Missing, NotOurs, Busy };

// flags for open(2) (O_RDONLY, O_RDWR | O_CREAT), operation LOCK_SH or LOCK_EX. *fd stays -1
// unless Locked; *why says why not.
Opened open(const QString& fileName, int flags, int operation, int waitMs, int* fd, QString* why);

// At most maxBytes + 1 bytes from the descriptor's position: more than maxBytes means too long.
QByteArray readBounded(int fd, qint64 maxBytes);

// Only a regular file of ours: a link, a device or another user's file is refused (its reason).
QString checkOurs(int fd);

} // namespace LockedFile
