#pragma once

#include "alert/MaintenanceSchedule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The silences given by `netvigild --silence`, kept beside the settings so that the running
// program takes them at once and a restart keeps them until they end: one line a host,
// "HOST FROM UNTIL" (UTC, ISO 8601). The command changes it under its lock and replaces it in
// one step, owner-only; the program reads it whole, bounded, without a lock.
namespace SilenceFile {

inline constexpr char kFileName[] = "Netvigil.silences";
inline constexpr int kMaxRecords = 256;
inline constexpr qint64 kMaxBytes = 64 * 1024;
inline constexpr qint64 kMaxSeconds = 31 * 86400;
inline constexpr int kLockWaitMs = 2000;

struct Read {
    QList<HoldPeriod> silences; // those not over at `now`
    QStringList problems;       // one line each: a bad record, a file too large, not ours
    bool present = false;       // the file is there (so the silences are in use)
};

Read read(const QString& fileName, const QDateTime& now);

// The host's silence (or every host's, "*") until `until`, replacing the one it had; those
// over by now are dropped. The reason when it could not be kept, else empty.
QString add(const QString& fileName, const QString& host, const QDateTime& now,
            const QDateTime& until);
// The host's silence ends now; "*" ends every silence. *cleared: how many ended.
QString clear(const QString& fileName, const QString& host, const QDateTime& now, int* cleared);

} // namespace SilenceFile
