#pragma once

#include <QString>

// Run at logon through the XDG autostart entry $XDG_CONFIG_HOME/autostart/Netvigil.desktop,
// which stands for the per-user Run value "Netvigil": the autostart directory is the key.

// The autostart directory and the entry in it.
QString AutostartDirectory();
QString AutostartEntryPath();

// The entry's content for an executable: Exec quoted as desktop entries require.
QByteArray AutostartEntry(const QString& executable);

// Writes the entry, creating the directory when missing. A directory that cannot be created
// or opened is silently left alone; a failed write throws "Failed to set data for 'Netvigil'".
void SetRunAtLogon(const QString& executable);

// Removes the entry. A missing directory or entry is no error. Returns false when the
// directory exists but cannot be opened or changed: the caller shows "Error opening key".
[[nodiscard]] bool ClearRunAtLogon();
