#pragma once

#include <QString>

// The PINs a SIM refused, kept beside the settings so no restart, reload or other program
// sends one again (three refusals lock the card): one SHA-256 per refusal, of the SIM's ICCID
// (empty where the modem does not tell it) and the PIN, never the PIN itself. The file is
// owner-only and opened without following a symbolic link; what it holds is bounded.
class PinRefusals {
public:
    static constexpr char kFileName[] = "Netvigil.pin-refused";
    static constexpr int kMaxEntries = 64;
    static constexpr qint64 kMaxBytes = kMaxEntries * 65;

    // fileName empty: nothing is kept (the caller remembers in memory only).
    explicit PinRefusals(QString fileName) : FFileName(std::move(fileName)) {}

    // True when this PIN was refused by this SIM. A file that cannot be read counts as none.
    bool refused(const QString& iccid, const QString& pin) const;
    // Records a refusal; the reason when it cannot be kept (empty: kept).
    QString record(const QString& iccid, const QString& pin) const;

    static QByteArray digest(const QString& iccid, const QString& pin);

private:
    QString FFileName;
};
