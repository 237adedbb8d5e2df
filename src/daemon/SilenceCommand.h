#pragma once

#include <QString>

struct DaemonOptions;

// netvigild --silence HOST DURATION and --silence-clear HOST: the silence written to the
// directory's silences file, which a running program takes at once. Returns the exit code.
namespace SilenceCommand {
int run(const QString& dir, const DaemonOptions& options);
}
