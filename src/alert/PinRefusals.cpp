#include "alert/PinRefusals.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDigestLabel[] = "netvigil SIM PIN refused";

// Closes the descriptor however the function leaves.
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

QList<QByteArray> ReadEntries(int fd) {
    QByteArray text;
    char buffer[1024];
    while (text.size() <= PinRefusals::kMaxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    QList<QByteArray> entries;
    for (const QByteArray& line : text.left(PinRefusals::kMaxBytes).split('\n'))
        if (line.size() == 64)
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

bool PinRefusals::refused(const QString& iccid, const QString& pin) const {
    if (FFileName.isEmpty())
        return false;
    const Fd fd(::open(QFile::encodeName(FFileName).constData(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || !CheckFile(fd.get()).isEmpty())
        return false;
    return ReadEntries(fd.get()).contains(digest(iccid, pin));
}

QString PinRefusals::record(const QString& iccid, const QString& pin) const {
    if (FFileName.isEmpty())
        return QStringLiteral("no file to keep it in");
    const Fd fd(::open(QFile::encodeName(FFileName).constData(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (fd.get() < 0)
        return Errno(FFileName.toLocal8Bit().constData());
    if (const QString bad = CheckFile(fd.get()); !bad.isEmpty())
        return FFileName + QStringLiteral(": ") + bad;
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
    if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
        return Errno("ftruncate");
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::write(fd.get(), text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Errno("write");
        written += n;
    }
    if (::fsync(fd.get()) != 0)
        return Errno("fsync");
    return {};
}
