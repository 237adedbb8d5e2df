#pragma once

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// The private authorities of https:// targets (their ca_file=), each file read once when the
// settings are read, never by a probe: a probe finds its certificates here, or why there are none.
class CaFiles {
public:
    // A file of authorities is a few certificates; anything larger is a mistake.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    // What one file gave: its certificates, or why none (problem not empty).
    struct Entry {
        QList<QSslCertificate> certificates;
        QString problem;
    };

    // Reads each of paths (once each), dropping what was read before. Returns the files that
    // gave no certificate, each with why, in the order given.
    QStringList load(const QStringList& paths);
    // Reads one file, bounded; why names what went wrong.
    static Entry read(const QString& path);

    // The entry of path; one with a problem when the file was not among those read.
    Entry find(const QString& path) const;
    bool empty() const { return Files.isEmpty(); }

private:
    QHash<QString, Entry> Files;
};
