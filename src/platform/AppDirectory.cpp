/*
 * Finds a directory the program can write its files to and makes it the working directory.
 * choose() prefers the executable's directory and falls back to the per-user one, creating it if
 * needed; it does not change directory itself, so makeCurrent() must follow. Failures are thrown
 * with the system's reason in the text.
 */
#include "platform/AppDirectory.h"

#include "platform/PlatformTexts.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Creating a file in a directory needs search permission as well as write permission.
bool writable(const QString& dir) {
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

} // namespace

AppDirectoryError::AppDirectoryError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString AppDirectory::perUserDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored as if unset, since its meaning would depend on the
    // current directory.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw AppDirectoryError(QStringLiteral(
                "Cannot find a directory for the program's files: HOME is not set."));
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + u'/' + QLatin1String(LifecycleText::kPerUserDirName));
}

QString AppDirectory::choose(const QString& executableDir) {
    if (writable(executableDir))
        return executableDir;
    const QString dir = perUserDirectory();
    std::error_code ec;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), ec);
    if (ec)
        throw AppDirectoryError(QStringLiteral("Cannot create the directory \"%1\": %2.")
                                    .arg(dir, QString::fromLocal8Bit(ec.message())));
    return dir;
}

void AppDirectory::makeCurrent(const QString& dir) {
    if (::chdir(QFile::encodeName(dir).constData()) != 0) {
        // Saved at once, because building the message could overwrite errno.
        const int err = errno;
        throw AppDirectoryError(
            QStringLiteral("Cannot change to the directory \"%1\": %2.").arg(dir, reason(err)));
    }
}
