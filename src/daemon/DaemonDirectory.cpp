/*
 * Settles on one directory by precedence and tests it before a file is opened there. Each failure
 * fills *why and returns an empty string; a success returns an absolute path.
 */
#include "daemon/DaemonDirectory.h"

#include "daemon/DaemonTexts.h"
#include "platform/AppDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace T = DaemonTexts;

namespace DaemonDirectory {

QString choose(const QString& given, QString* why) {
    QString dir = given;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (dir.isEmpty()) {
        try {
            dir = AppDirectory::perUserDirectory();
        } catch (const AppDirectoryError& e) {
            *why = QString::fromUtf8(e.what());
            return {};
        }
        std::error_code ec;
        // Missing parents are made too, and a directory that already exists is no error. A
        // directory from the other two sources is not created.
        std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), ec);
        if (ec) {
            *why = QString::fromLatin1(T::kBadDirectory)
                       .arg(dir, QString::fromLocal8Bit(ec.message()));
            return {};
        }
    }
    dir = QDir(dir).absolutePath();
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir()) {
        *why = QString::fromLatin1(T::kBadDirectory).arg(dir, QLatin1String(T::kNotADirectory));
        return {};
    }
    // A path that does not exist passes the check above and is refused here, with the reason from
    // errno.
    if (::access(QFile::encodeName(dir).constData(), R_OK | W_OK | X_OK) != 0) {
        *why = QString::fromLatin1(T::kBadDirectory)
                   .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return dir;
}

} // namespace DaemonDirectory
