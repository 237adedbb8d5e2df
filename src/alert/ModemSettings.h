#pragma once

#include <QString>
#include <QStringList>

class ConfFile;

// The [modem] section of Netvigil.conf: the serial device of a GSM modem, its speed and the
// SIM card's PIN. Without a device the modem channel is off.
struct ModemSettings {
    QString device; // e.g. /dev/ttyUSB0; empty: off
    int baud = 115200;
    QString pin; // empty: the SIM asks none; never shown or logged

    bool Enabled() const { return !device.isEmpty(); }

    // A value that does not parse gives its default and appends a line to problems.
    static ModemSettings read(const ConfFile& conf, QStringList* problems);
    // Writes only what is set, so a file without the section stays without it.
    void write(ConfFile& conf) const;

    bool operator==(const ModemSettings&) const = default;
};
