#pragma once

#include <QString>
#include <sys/types.h>

// The program's files live in a directory another user may be able to write: a name there
// that is a symbolic link could point the program's writes, modes and reads at any file the
// program can reach. Its files are therefore opened without following a link in the last
// component, and whatever is checked or changed afterwards goes through the descriptor.
namespace NoFollow {

// open(2) with O_NOFOLLOW | O_CLOEXEC added. -1 and errno on failure (ELOOP for a link).
int open(const QString& path, int flags, mode_t mode = 0);

// True when path itself (not what it names) is a symbolic link.
bool isLink(const QString& path);

// The one line that says a file was refused for being a link: "Netvigil.conf is a symbolic
// link; refused".
QString refusal(const QString& path);

} // namespace NoFollow
