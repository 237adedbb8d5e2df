#pragma once

#include "alert/PinRefusals.h"

#include <QString>
#include <QStringList>

class ConfFile;

// The [modem] section of Netvigil.conf: the serial device of a GSM modem, its speed and the
// SIM card's PIN. Without a device the modem channel is off.
struct ModemSettings {
    QString device; // e.g. /dev/ttyUSB0; empty: off
    int baud = 115200;
    QString pin; // empty: the SIM asks none; never shown or logged
    // Where the PINs a SIM refused are kept (relative: the program's directory, made current
    // at start); empty: in memory only.
    QString refusalFile = QLatin1String(PinRefusals::kFileName);

    bool Enabled() const { return !device.isEmpty(); }

    // A value that does not parse gives its default and appends a line to problems.
    static ModemSettings read(const ConfFile& conf, QStringList* problems);
    // Writes only what is set, so a file without the section stays without it.
    void write(ConfFile& conf) const;

    bool operator==(const ModemSettings&) const = default;
};
