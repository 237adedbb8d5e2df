#pragma once

#include <QString>

// netvigild --set-password: the SMTP password from standard input (not echoed on a terminal),
// stored scrambled in Netvigil.conf of the directory, atomically and owner-only, the other
// values kept. A headless user has no other way to produce the scrambled form.
namespace PasswordCommand {

inline constexpr int kMaxBytes = 1024;

// Returns the exit code; a failure was said on standard error.
int run(const QString& dir);

} // namespace PasswordCommand
