#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file in one step: the data goes to a temporary file in the same directory,
// which is flushed to disk and then renamed over the target, so a crash or a full disk
// leaves either the old file or the new one, never a truncated one.
// Returns false (and the system's reason) on any failure; the target is then unchanged.
bool writeFileAtomically(const QString& path, const QByteArray& data, int mode,
                         QString* reason = nullptr);
