#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

class LogSnapshotError : public std::runtime_error {
public:
    explicit LogSnapshotError(const QString& message);
};

// The viewer's copy of the log: taken while this process keeps writing the original.
class LogSnapshot {
public:
    // Copies from to to, replacing a file of that name. False when the copy cannot be made.
    static bool copy(const QString& from, const QString& to);
    // The bytes of the copy (UTF-8 text). Throws LogSnapshotError.
    static QByteArray load(const QString& fileName);
    static void remove(const QString& fileName);
};
