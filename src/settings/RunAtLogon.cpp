/*
 * Creates and removes the desktop entry that starts the program at logon. Setting and clearing
 * both work out the directory anew from the environment, so no state is kept between calls and
 * both reach the same file as long as XDG_CONFIG_HOME and the home directory stay the same. The
 * entry is built as one block of UTF-8 text and written in a single atomic step.
 */
#include "settings/RunAtLogon.h"

#include "settings/AtomicFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// Creating, replacing or unlinking an entry changes the directory itself, so write and search
// permission on it are needed; the entry's own permissions do not matter.
bool canOpenForChange(const QString& dir) {
    const QFileInfo info(dir);
    return info.isDir() && ::access(QFile::encodeName(dir).constData(), R_OK | W_OK | X_OK) == 0;
}

// Inside the quotes of an Exec value, " ` $ and \ are escaped with a backslash; the value as
// a whole then escapes its backslashes again, and % is doubled for the field codes.
QString quoteExec(const QString& path) {
    // The order of the two passes matters: /opt/a$b becomes /opt/a\$b here and /opt/a\\$b below,
    // and one backslash in the path ends up as four.
    QString quoted;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString value;
    for (QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'%')
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return u'"' + value + u'"';
}

} // namespace

QString AutostartDirectory() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the base directory rules and are ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString AutostartEntryPath() {
    return AutostartDirectory() + u'/' + QLatin1String(SettingsTexts::kRunValueName) +
           QStringLiteral(".desktop");
}

QByteArray AutostartEntry(const QString& executable) {
    const QString name = QLatin1String(SettingsTexts::kRunValueName);
    return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name +
            QStringLiteral("\nComment=") + QLatin1String(SettingsTexts::kAutostartComment) +
            QStringLiteral("\nIcon=") + QLatin1String(SettingsTexts::kAutostartIcon) +
            QStringLiteral("\nExec=") + quoteExec(executable) + u'\n')
        .toUtf8();
}

void SetRunAtLogon(const QString& executable) {
    const QString dir = AutostartDirectory();
    if (!QDir().mkpath(dir) || !canOpenForChange(dir))
        return;
    if (!writeFileAtomically(AutostartEntryPath(), AutostartEntry(executable), 0644))
        throw SettingsError(QString::fromLatin1(SettingsTexts::kFailedToSetData)
                                .arg(QLatin1String(SettingsTexts::kRunValueName)));
}

bool ClearRunAtLogon() {
    const QString dir = AutostartDirectory();
    const QFileInfo dirInfo(dir);
    // A link whose target is gone does not "exist" but is still there; it goes on to the next
    // check and gives false.
    if (!dirInfo.exists() && !dirInfo.isSymLink())
        return true;
    if (!canOpenForChange(dir))
        return false;
    const QByteArray entry = QFile::encodeName(AutostartEntryPath());
    // An entry that is already gone counts as removed, so clearing twice succeeds.
    if (::unlink(entry.constData()) != 0 && errno != ENOENT)
        return false;
    return true;
}
