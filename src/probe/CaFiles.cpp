/*
 * Reads PEM certificate files up front and answers later look-ups from memory. load() replaces the
 * stored entries and returns the problems to report; find() hands out a copy without touching the
 * disk, with a problem of its own for a path that was not loaded.
 */
#include "probe/CaFiles.h"

#include "platform/PeerText.h"
#include "probe/ProbeTexts.h"

#include <QFile>
#include <QFileInfo>

namespace T = ProbeTexts;

CaFiles::Entry CaFiles::read(const QString& path) {
    Entry e;
    const QFileInfo info(path);
    if (!info.exists()) {
        e.problem = T::CaNoSuchFile;
        return e;
    }
    if (!info.isFile()) {
        e.problem = T::CaNotAFile;
        return e;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        e.problem = PeerText::oneLine(file.errorString(), 200);
        return e;
    }
    // One byte past the bound tells a file that is too large, whatever its size says.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        e.problem = T::CaTooLarge.arg(kMaxBytes / 1024);
        return e;
    }
    e.certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (e.certificates.isEmpty())
        e.problem = T::CaNoCertificate;
    return e;
}

QStringList CaFiles::load(const QStringList& paths) {
    Files.clear();
    QStringList problems;
    for (const QString& path : paths) {
        // A path listed twice is read once and its problem reported once.
        if (Files.contains(path))
            continue;
        Entry e = read(path);
        if (!e.problem.isEmpty())
            problems.append(T::CaFileProblem.arg(path, e.problem));
        // A failed file is stored too, so find() can give its reason. The move comes last because
        // it empties e.
        Files.insert(path, std::move(e));
    }
    return problems;
}

CaFiles::Entry CaFiles::find(const QString& path) const {
    const auto it = Files.constFind(path);
    if (it != Files.constEnd())
        return *it;
    Entry e;
    e.problem = T::CaNotRead;
    return e;
}
