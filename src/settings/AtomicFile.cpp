#include "settings/AtomicFile.h"

#include "platform/NoFollow.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString* reason, int err) {
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(err));
    return false;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take only part of the data; the next round sends the rest.
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, int mode, QString* reason) {
    const QFileInfo info(path);
    // The rename would replace a link rather than follow it; still, a link put there by
    // someone is left as it is and said.
    if (NoFollow::isLink(path)) {
        if (reason)
            *reason = NoFollow::refusal(path);
        return false;
    }
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    QByteArray tmpl = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return fail(reason, errno);

    int err = 0;
    if (::fchmod(fd, mode_t(mode)) != 0 || !writeAll(fd, data.constData(), data.size()) ||
        ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath())) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmpl.constData());
        return fail(reason, err);
    }

    // Make the rename itself durable; a failure here loses nothing already replaced.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
