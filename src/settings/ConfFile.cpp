#include "settings/ConfFile.h"

#include "platform/NoFollow.h"
#include "platform/PeerText.h"
#include "settings/AtomicFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString problem(const QString& fileName, const QString& reason) {
    // Both arguments go in one arg call, so a %2 inside the file name is not taken for a
    // placeholder.
    return QString::fromLatin1(SettingsTexts::kConfRejected)
        .arg(QFileInfo(fileName).fileName(), reason);
}

// Reads at most limit + 1 bytes of fd: enough to tell an oversized file.
bool readBounded(int fd, qint64 limit, QByteArray* out) {
    out->clear();
    char buf[16384];
    while (out->size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out->append(buf, n);
    }
    return true;
}

} // namespace

QString ConfFile::load(const QString& fileName) {
    Values.clear();
    const int fd = NoFollow::open(fileName, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return {};
        if (err == ELOOP) // not read, not kept: the link's target is not ours
            return NoFollow::refusal(fileName);
        return problem(fileName, QString::fromLocal8Bit(std::strerror(err)));
    }
    QString reason;
    QByteArray content;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = QStringLiteral("not a regular file");
    } else if (!readBounded(fd, kMaxSize, &content)) {
        const int err = errno;
        ::close(fd);
        return problem(fileName, QString::fromLocal8Bit(std::strerror(err))); // nothing to keep
    } else if (content.size() > kMaxSize) {
        reason = QStringLiteral("larger than %1 bytes").arg(kMaxSize);
    } else if (content.contains('\0')) {
        reason = QStringLiteral("binary data");
    }
    const bool regular = S_ISREG(st.st_mode);
    ::close(fd);
    if (reason.isEmpty()) {
        // QSettings reads only by name: it gets the bytes read above in a private copy, so
        // nothing swapped in after the check is parsed.
        QTemporaryDir scratch;
        const QString copy = scratch.filePath(QFileInfo(fileName).fileName());
        QString why;
        if (!scratch.isValid() || !writeFileAtomically(copy, content, 0600, &why))
            return problem(fileName, why.isEmpty() ? scratch.errorString() : why);
        QSettings settings(copy, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError)
            reason = QStringLiteral("not in INI format");
        else
            for (const QString& key : settings.allKeys()) {
                // An unquoted value with commas comes back as a list: kept as the text it was.
                const QVariant v = settings.value(key);
                Values.insert(key, v.typeId() == QMetaType::QStringList
                                       ? v.toStringList().join(QStringLiteral(", "))
                                       : v.toString());
            }
    }
    if (reason.isEmpty())
        return {};
    Values.clear();
    if (regular) {
        // What was read is kept (an oversized file up to the bound and one byte more).
        const QString kept = fileName + QLatin1String(kRejectedSuffix);
        writeFileAtomically(kept, content, 0600);
    }
    return problem(fileName, reason);
}

void ConfFile::save(const QString& fileName) const {
    const QFileInfo info(fileName);
    if (NoFollow::isLink(fileName))
        throw SettingsError(NoFollow::refusal(fileName));
    // QSettings writes its own file; it does so inside a private (0700) directory, and the
    // result is then put in place in one step with the owner-only mode.
    QTemporaryDir scratch(info.absolutePath() + QStringLiteral("/.Netvigil.conf-XXXXXX"));
    const QString cannotCreate =
        QString::fromLatin1(SettingsTexts::kCannotCreateError).arg(info.fileName());
    if (!scratch.isValid())
        throw SettingsError(cannotCreate + QStringLiteral(": ") + scratch.errorString());
    const QString draft = scratch.filePath(info.fileName());
    {
        QSettings settings(draft, QSettings::IniFormat);
        for (auto it = Values.cbegin(); it != Values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw SettingsError(cannotCreate);
    }
    QFile file(draft);
    QByteArray content;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw SettingsError(cannotCreate + QStringLiteral(": ") + file.errorString());
        content = file.readAll();
    }
    QString reason;
    if (!writeFileAtomically(info.absoluteFilePath(), content, 0600, &reason))
        throw SettingsError(cannotCreate + QStringLiteral(": ") + reason);
}

QString ConfFile::makeOwnerOnly(const QString& fileName) {
    // Through the descriptor of the file itself: a link is left alone (load says so), and a
    // name swapped for a link between a check and a chmod cannot redirect the change.
    const int fd = NoFollow::open(fileName, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    QString line;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        line = ::fchmod(fd, st.st_mode & 0700) == 0
                   ? QString::fromLatin1(SettingsTexts::kConfMadeOwnerOnly)
                   : QString::fromLatin1(SettingsTexts::kConfNotOwnerOnly)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return line;
}

QString ConfFile::value(const QString& key, const QString& fallback) const {
    return Values.value(key, fallback);
}

int ConfFile::intValue(const QString& key, int fallback, int min, int max,
                       QStringList* problems) const {
    // An unset key is no problem and adds no line; only a value that is present but unusable does.
    if (!Values.contains(key))
        return fallback;
    bool ok = false;
    const int v = Values.value(key).trimmed().toInt(&ok);
    // Both bounds are included. With a range of 1 to 3600, " 42 " gives 42, while "0" and "4x"
    // give the fallback and a line in problems.
    if (ok && v >= min && v <= max)
        return v;
    complain(problems, key, Values.value(key),
             QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
    return fallback;
}

bool ConfFile::boolValue(const QString& key, bool fallback, QStringList* problems) const {
    if (!Values.contains(key))
        return fallback;
    const QString v = Values.value(key).trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no"))
        return false;
    // Reached by any other word, such as "on", and by an empty value.
    complain(problems, key, Values.value(key), QStringLiteral("true or false"));
    return fallback;
}

void ConfFile::complain(QStringList* problems, const QString& key, const QString& value,
                        const QString& expected) {
    if (problems)
        problems->append(QString::fromLatin1(SettingsTexts::kConfBadValue)
                             .arg(key, PeerText::oneLine(value, kShownValueChars), expected));
}
