#pragma once

#include <QString>

namespace DaemonDirectory {

// The directory the files live in: given (--dir), else systemd's state directory, else the
// per-user one (created when missing). Empty with *why set when it cannot be used.
QString choose(const QString& given, QString* why);

} // namespace DaemonDirectory
