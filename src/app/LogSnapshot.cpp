/*
 * Copies the log with the standard library and reads the copy back whole through Qt; a failed copy
 * comes back as false, a failed read as an exception carrying Qt's reason.
 */
#include "app/LogSnapshot.h"

#include <QFile>
#include <filesystem>
#include <system_error>

LogSnapshotError::LogSnapshotError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

bool LogSnapshot::copy(const QString& from, const QString& to) {
    std::error_code ec;
    const std::filesystem::path src(QFile::encodeName(from).toStdString());
    const std::filesystem::path dst(QFile::encodeName(to).toStdString());
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

QByteArray LogSnapshot::load(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw LogSnapshotError(
            QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll() hands back whatever it got without reporting a failure, so only error() tells a
    // read that broke off midway from a short file.
    if (f.error() != QFileDevice::NoError)
        throw LogSnapshotError(
            QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, f.errorString()));
    return bytes;
}

void LogSnapshot::remove(const QString& fileName) {
    QFile::remove(fileName);
}
