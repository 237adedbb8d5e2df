/*
 * Stores silences for hosts in a text file and reads back those that are not over. read() takes no
 * lock: it checks the opened file, reads a bounded amount and parses it, putting what it cannot
 * take into problems. add() and clear() pass a change to Rewrite, which parses, changes and
 * replaces the file while it holds the lock. Parse and Text are each other's reverse, so a change
 * to the line format must be made in both.
 */
#include "alert/SilenceFile.h"

#include "alert/LockedFile.h"
#include "alert/MaintenanceTexts.h"
#include "platform/NoFollow.h"
#include "platform/PeerText.h"
#include "settings/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace SilenceFile {
namespace {

constexpr char kBadRecord[] = "%1: line %2 is not a silence (HOST FROM UNTIL); ignored";
constexpr char kTooLarge[] = "%1 is larger than %2 KiB; its silences are not taken";
constexpr char kTooMany[] = "%1 holds more than %2 silences; the rest are not taken";
constexpr char kFull[] = "%1 already holds %2 silences";
constexpr char kCannotRead[] = "%1 cannot be read (%2); its silences are not taken";

// For a UTC time this format ends in "Z", which Instant insists on, and it drops the milliseconds.
QString Stamp(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODate);
}

QDateTime Instant(const QByteArray& text) {
    // Without the "Z" Qt would read the time as local, and the silence would shift by the zone's
    // offset.
    if (!text.endsWith('Z'))
        return {};
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}

// The records of text that still hold at `now`; a bad one becomes a line of problems.
QList<HoldPeriod> Parse(const QString& fileName, const QByteArray& text, const QDateTime& now,
                        QStringList* problems) {
    QList<HoldPeriod> out;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Blank lines are counted too, so the number in a message is the one an editor shows.
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Only records still in force fill the limit; ended ones before this point do not count.
        if (out.size() == kMaxRecords) {
            problems->append(QString::fromLatin1(kTooMany).arg(fileName).arg(kMaxRecords));
            break;
        }
        const QList<QByteArray> f = line.simplified().split(' ');
        HoldPeriod p;
        // With any other number of fields the instants stay invalid, and the test below reports
        // the line.
        if (f.size() == 3) {
            p.host = QString::fromLatin1(f.at(0));
            p.from = Instant(f.at(1));
            p.until = Instant(f.at(2));
        }
        // A silence of exactly kMaxSeconds (31 days, 2678400 s) is still taken; one second more is
        // refused.
        if (!MaintenanceSchedule::isHost(p.host) || !p.from.isValid() || !p.until.isValid() ||
            p.until <= p.from || p.from.secsTo(p.until) > kMaxSeconds) {
            problems->append(QString::fromLatin1(kBadRecord).arg(fileName).arg(number));
            continue;
        }
        // A silence ending exactly at now is over, while one that has yet to begin is kept.
        if (p.until > now)
            out.append(p);
    }
    return out;
}

QByteArray Text(const QList<HoldPeriod>& silences) {
    QByteArray text;
    for (const HoldPeriod& p : silences)
        text += p.host.toLatin1() + ' ' + Stamp(p.from).toLatin1() + ' ' +
                Stamp(p.until).toLatin1() + '\n';
    return text;
}

// Read, change and replace under the lock.
template <typename Change>
QString Rewrite(const QString& fileName, const QDateTime& now, Change change) {
    int raw = -1;
    QString why;
    if (LockedFile::open(fileName, O_RDWR | O_CREAT, LOCK_EX, kLockWaitMs, &raw, &why) !=
        LockedFile::Opened::Locked)
        return why;
    // The descriptor carries the lock, so it must stay open until the file has been replaced.
    const LockedFile::Fd fd(raw);
    if (::fchmod(fd.get(), 0600) != 0)
        return fileName + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
    const QByteArray text = LockedFile::readBounded(fd.get(), kMaxBytes);
    QStringList ignored; // a record the program refuses is dropped by the next change
    // A file over the limit counts as holding no silences, so a successful change replaces all of
    // it.
    QList<HoldPeriod> silences =
        text.size() > kMaxBytes ? QList<HoldPeriod>() : Parse(fileName, text, now, &ignored);
    // A refusal leaves here before the write, so the file keeps its records.
    if (const QString refused = change(silences); !refused.isEmpty())
        return refused;
    QString failed;
    if (!writeFileAtomically(fileName, Text(silences), 0600, &failed))
        return fileName + QStringLiteral(": ") + failed;
    return {};
}

} // namespace

Read read(const QString& fileName, const QDateTime& now) {
    Read r;
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer and hold up the
    // program.
    const int raw = NoFollow::open(fileName, O_RDONLY | O_NONBLOCK);
    if (raw < 0) {
        // A missing file is the normal case without silences: present stays false and nothing is
        // reported. With any other error the file counts as present, though its silences are
        // unknown.
        if (errno != ENOENT) {
            r.present = true;
            r.problems.append(QString::fromLatin1(kCannotRead)
                                  .arg(fileName, QString::fromLocal8Bit(strerror(errno))));
        }
        return r;
    }
    const LockedFile::Fd fd(raw);
    r.present = true;
    if (const QString bad = LockedFile::checkOurs(fd.get()); !bad.isEmpty()) {
        r.problems.append(QString::fromLatin1(kCannotRead).arg(fileName, bad));
        return r;
    }
    const QByteArray text = LockedFile::readBounded(fd.get(), kMaxBytes);
    if (text.size() > kMaxBytes) {
        r.problems.append(QString::fromLatin1(kTooLarge).arg(fileName).arg(kMaxBytes / 1024));
        return r;
    }
    r.silences = Parse(fileName, text, now, &r.problems);
    return r;
}

QString add(const QString& fileName, const QString& host, const QDateTime& now,
            const QDateTime& until) {
    return Rewrite(fileName, now, [&](QList<HoldPeriod>& silences) {
        // Removed before the count, so a host's silence can be renewed in a full list: 256 become
        // 255, and the new one fits.
        silences.removeIf([&](const HoldPeriod& p) { return p.host == host; });
        if (silences.size() >= kMaxRecords)
            return QString::fromLatin1(kFull).arg(fileName).arg(kMaxRecords);
        // The span is not checked here: until must lie after now and within kMaxSeconds of it, or
        // the next Parse will refuse the record.
        silences.append(HoldPeriod{{}, host, now.toUTC(), until.toUTC()});
        return QString();
    });
}

// The count is meaningful only if the returned reason is empty: a failed write leaves it set
// although the file is unchanged.
QString clear(const QString& fileName, const QString& host, const QDateTime& now, int* cleared) {
    *cleared = 0;
    return Rewrite(fileName, now, [&](QList<HoldPeriod>& silences) {
        *cleared = int(silences.removeIf([&](const HoldPeriod& p) {
            // Naming one host does not end a "*" record, which goes on covering that host.
            return host == QLatin1String(MaintenanceTexts::kEveryHost) || p.host == host;
        }));
        return QString();
    });
}

} // namespace SilenceFile
