#pragma once

#include <QString>

// The PINs a SIM refused, kept beside the settings so no restart, reload or other program
// sends one again (three refusals lock the card): one SHA-256 per refusal, of the SIM's ICCID
// (empty where the modem does not tell it) and the PIN, never the PIN itself. The file is
// owner-only and opened without following a symbolic link; what it holds is bounded.
//
// The window and netvigild may both read and record at once: each look takes the file's lock
// (flock on its own descriptor, waiting at most kLockWaitMs), and a record replaces the file in
// one step while holding it, so neither program's entry is lost to the other's write.
class PinRefusals {
public:
    static constexpr char kFileName[] = "Netvigil.pin-refused";
    static constexpr int kMaxEntries = 64;
    static constexpr qint64 kMaxBytes = kMaxEntries * 65;
    // Another program holds the lock for one read-modify-write of a few entries.
    static constexpr int kLockWaitMs = 2000;

    enum class Verdict {
        NotRefused,
        Refused,
        Unknown, // the lock was not had: it may have been refused, so the PIN must not go
    };

    // fileName empty: nothing is kept (the caller remembers in memory only).
    explicit PinRefusals(QString fileName) : FFileName(std::move(fileName)) {}

    // Whether this PIN was refused by this SIM. A file that is not there or cannot be read as
    // ours (a link, another user's) counts as none; why a verdict is Unknown goes to *why.
    Verdict check(const QString& iccid, const QString& pin, QString* why = nullptr) const;
    // Records a refusal; the reason when it cannot be kept (empty: kept).
    QString record(const QString& iccid, const QString& pin) const;

    static QByteArray digest(const QString& iccid, const QString& pin);

private:
    QString FFileName;
};
