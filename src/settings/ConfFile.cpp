/*
 * Moves a map of text values between an INI file and the typed readers. load empties the map, then
 * fills it through QSettings or sets the file aside as rejected; save lets QSettings write a draft
 * and hands its bytes to writeFileAtomically. The new file holds nothing but the map, so load must
 * run before save if existing keys are to survive. load reports trouble in its returned text, save
 * by throwing.
 */
#include "settings/ConfFile.h"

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
#include <sys/stat.h>

namespace {

QString problem(const QString& fileName, const QString& reason) {
    // Both arguments go in one arg call, so a %2 inside the file name is not taken for a
    // placeholder.
    return QString::fromLatin1(SettingsTexts::kConfRejected)
        .arg(QFileInfo(fileName).fileName(), reason);
}

} // namespace

QString ConfFile::load(const QString& fileName) {
    Values.clear();
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    QString reason;
    QByteArray content;
    if (!info.isFile()) {
        reason = QStringLiteral("not a regular file");
    } else if (info.size() > kMaxSize) {
        reason = QStringLiteral("larger than %1 bytes").arg(kMaxSize);
    } else {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return problem(fileName, file.errorString()); // nothing read: nothing to keep
        content = file.readAll();
        if (content.contains('\0'))
            reason = QStringLiteral("binary data");
    }
    // QSettings sees the file only after the type, size and NUL checks have passed.
    if (reason.isEmpty()) {
        QSettings settings(fileName, QSettings::IniFormat);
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
    // Drops whatever was read, so that a rejected file leaves no values behind.
    Values.clear();
    if (info.isFile()) {
        // Copied, not read whole: an oversized file is kept as it is too.
        const QString kept = fileName + QLatin1String(kRejectedSuffix);
        // QFile::copy does not overwrite, so an earlier rejected copy has to go first.
        QFile::remove(kept);
        if (QFile::copy(fileName, kept))
            QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return problem(fileName, reason);
}

void ConfFile::save(const QString& fileName) const {
    const QFileInfo info(fileName);
    // QSettings writes its own file; it does so inside a private (0700) directory, and the
    // result is then put in place in one step with the owner-only mode.
    QTemporaryDir scratch(info.absolutePath() + QStringLiteral("/.Netvigil.conf-XXXXXX"));
    const QString cannotCreate =
        QString::fromLatin1(SettingsTexts::kCannotCreateError).arg(info.fileName());
    if (!scratch.isValid())
        throw SettingsError(cannotCreate + QStringLiteral(": ") + scratch.errorString());
    // The scratch directory and the draft are deleted when scratch goes out of scope, also when
    // one of the throws below is taken.
    const QString draft = scratch.filePath(info.fileName());
    {
        QSettings settings(draft, QSettings::IniFormat);
        // Keys of the form section/key become INI sections. QSettings quotes a string that
        // contains commas, so it reads back as one text and not as a list.
        for (auto it = Values.cbegin(); it != Values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Forces the write now, so that status can report a failure; the destructor would write
        // without telling anyone.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw SettingsError(cannotCreate);
    }
    QFile file(draft);
    QByteArray content;
    // With an empty map QSettings may create no draft. content then stays empty and the target
    // becomes an empty file.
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
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    // A file that is missing, is not regular or has no group or other bits needs no change and no
    // message. For mode 0644, 0644 & 077 is 044, so it goes on.
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return {};
    // Keeps the owner's own bits: 0644 becomes 0600 and 0755 becomes 0700.
    if (::chmod(path.constData(), st.st_mode & 0700) != 0)
        return QString::fromLatin1(SettingsTexts::kConfNotOwnerOnly)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString::fromLatin1(SettingsTexts::kConfMadeOwnerOnly);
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
    // The value is cut to 64 characters to keep the line short.
    if (problems)
        problems->append(
            QString::fromLatin1(SettingsTexts::kConfBadValue).arg(key, value.left(64), expected));
}
