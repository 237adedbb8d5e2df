/*
 * Opens files and tests names without following a symbolic link in the last component of the path.
 */
#include "platform/NoFollow.h"

#include "platform/PlatformTexts.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace NoFollow {

int open(const QString& path, int flags, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // Only an open interrupted by a signal is tried again; other failures, ELOOP for a link
    // included, reach the caller through errno.
    do
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString refusal(const QString& path) {
    return QString::fromLatin1(PlatformTexts::kSymlinkRefused).arg(QFileInfo(path).fileName());
}

} // namespace NoFollow
