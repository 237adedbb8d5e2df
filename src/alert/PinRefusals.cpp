/*
 * Remembers refused PINs in a file, one hex digest per line, so that neither PIN nor ICCID stands
 * there in clear. check() looks for a digest under a shared lock; record() adds one under an
 * exclusive lock and replaces the whole file. Both take their entries from ReadEntries() and must
 * build the digest alike, or a recorded refusal would not be found.
 */
#include "alert/PinRefusals.h"

#include "alert/LockedFile.h"
#include "settings/AtomicFile.h"

#include <QCryptographicHash>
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

using LockedFile::Fd;
using LockedFile::Opened;

Opened OpenLocked(const QString& fileName, int flags, int operation, int* fd, QString* why) {
    return LockedFile::open(fileName, flags, operation, PinRefusals::kLockWaitMs, fd, why);
}

QString Errno(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(strerror(errno));
}

QList<QByteArray> ReadEntries(int fd) {
    const QByteArray text = LockedFile::readBounded(fd, PinRefusals::kMaxBytes);
    QList<QByteArray> entries;
    // Lines of another length, such as the empty one after the last newline or one cut off at the
    // bound, are dropped.
    for (const QByteArray& line : text.left(PinRefusals::kMaxBytes).split('\n'))
        if (line.size() == kDigestChars)
            entries.append(line);
    return entries;
}

} // namespace

// The zero bytes keep the fields apart: without them, "12" with "34" would hash like "1" with
// "234". SHA-256 gives 32 bytes, so the hex form has the 64 characters that ReadEntries() expects.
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
    // The list exists but could not be read in time, so neither answer would be true; the caller
    // gets Unknown and the reason.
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

// Returns an empty string when the refusal is kept, including when it was already listed;
// otherwise the reason it is not.
QString PinRefusals::record(const QString& iccid, const QString& pin) const {
    if (FFileName.isEmpty())
        return QStringLiteral("no file to keep it in");
    int raw = -1;
    QString reason;
    if (OpenLocked(FFileName, O_RDWR | O_CREAT, LOCK_EX, &raw, &reason) != Opened::Locked)
        return reason;
    const Fd fd(raw);
    // The mode given at creation does not change a file that already exists, so it is set on each
    // call.
    if (::fchmod(fd.get(), 0600) != 0)
        return Errno("fchmod");
    QList<QByteArray> entries = ReadEntries(fd.get());
    const QByteArray entry = digest(iccid, pin);
    if (entries.contains(entry))
        return {};
    entries.append(entry);
    // New entries go to the end, so the oldest are dropped first.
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
