#include "alert/PinRefusals.h"

#include "platform/NoFollow.h"
#include "settings/AtomicFile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <utility>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDigestLabel[] = "netvigil SIM PIN refused";
constexpr int kDigestChars = 64;
// Between two tries of a lock another program holds.
constexpr long kLockPollNs = 5'000'000;
constexpr char kLockBusy[] = "%1 is locked by another program";
constexpr char kKeptChanging[] = "%1 kept changing";

// Closes the descriptor (and so drops its lock) however the function leaves.
class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    int release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

QString Errno(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(strerror(errno));
}

// Only a regular file of ours: a link, a device or another user's file is refused.
QString CheckFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Errno("fstat");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    return {};
}

// flock before the bound; false when another program held it all along.
bool LockWithin(int fd, int operation, const QElapsedTimer& waited) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited.elapsed() >= PinRefusals::kLockWaitMs)
            return false;
        const timespec pause{0, kLockPollNs};
        ::nanosleep(&pause, nullptr);
    }
}

// True while the name still leads to the locked file: a record renames a new file over it,
// and a lock on the old one guards nothing.
bool StillNamed(int fd, const QByteArray& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

enum class Opened { Locked, Missing, NotOurs, Busy };

// Opens the file without following a link and takes its lock, again if it was replaced
// meanwhile. *fd stays -1 unless Locked.
Opened OpenLocked(const QString& fileName, int flags, int operation, int* fd, QString* why) {
    const QByteArray path = QFile::encodeName(fileName);
    QElapsedTimer waited; // one bound for every reopening
    waited.start();
    // Each reopening follows another program's record, so only the time bounds them.
    while (waited.elapsed() < PinRefusals::kLockWaitMs) {
        const int opened = NoFollow::open(fileName, flags | O_NONBLOCK, 0600);
        if (opened < 0) {
            const bool missing = errno == ENOENT;
            *why = Errno(path.constData());
            return missing ? Opened::Missing : Opened::NotOurs;
        }
        Fd guard(opened);
        if (const QString bad = CheckFile(opened); !bad.isEmpty()) {
            *why = fileName + QStringLiteral(": ") + bad;
            return Opened::NotOurs;
        }
        if (!LockWithin(opened, operation, waited)) {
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

QList<QByteArray> ReadEntries(int fd) {
    QByteArray text;
    char buffer[1024];
    while (text.size() <= PinRefusals::kMaxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    QList<QByteArray> entries;
    for (const QByteArray& line : text.left(PinRefusals::kMaxBytes).split('\n'))
        if (line.size() == kDigestChars)
            entries.append(line);
    return entries;
}

} // namespace

QByteArray PinRefusals::digest(const QString& iccid, const QString& pin) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArrayView(kDigestLabel));
    h.addData(QByteArrayView("\0", 1));
    h.addData(iccid.toLatin1());
    h.addData(QByteArrayView("\0", 1));
    h.addData(pin.toLatin1());
    return h.result().toHex();
}

PinRefusals::Verdict PinRefusals::check(const QString& iccid, const QString& pin,
                                        QString* why) const {
    if (FFileName.isEmpty())
        return Verdict::NotRefused;
    int raw = -1;
    QString reason;
    switch (OpenLocked(FFileName, O_RDONLY, LOCK_SH, &raw, &reason)) {
    case Opened::Missing:
    case Opened::NotOurs:
        return Verdict::NotRefused;
    case Opened::Busy:
        if (why)
            *why = reason;
        return Verdict::Unknown;
    case Opened::Locked:
        break;
    }
    const Fd fd(raw);
    return ReadEntries(fd.get()).contains(digest(iccid, pin)) ? Verdict::Refused
                                                              : Verdict::NotRefused;
}

QString PinRefusals::record(const QString& iccid, const QString& pin) const {
    if (FFileName.isEmpty())
        return QStringLiteral("no file to keep it in");
    int raw = -1;
    QString reason;
    if (OpenLocked(FFileName, O_RDWR | O_CREAT, LOCK_EX, &raw, &reason) != Opened::Locked)
        return reason;
    const Fd fd(raw);
    if (::fchmod(fd.get(), 0600) != 0)
        return Errno("fchmod");
    QList<QByteArray> entries = ReadEntries(fd.get());
    const QByteArray entry = digest(iccid, pin);
    if (entries.contains(entry))
        return {};
    entries.append(entry);
    while (entries.size() > kMaxEntries)
        entries.removeFirst();
    QByteArray text;
    for (const QByteArray& e : std::as_const(entries))
        text += e + '\n';
    // Replaced in one step while the lock is held: a reader sees the old list or the new one,
    // and a writer waiting on the old file finds it replaced and opens the new one.
    QString failed;
    if (!writeFileAtomically(FFileName, text, 0600, &failed))
        return FFileName + QStringLiteral(": ") + failed;
    return {};
}
