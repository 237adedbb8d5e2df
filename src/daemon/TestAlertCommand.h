#pragma once

#include <QString>

// netvigild --test-alert: a test message through every alert channel that Netvigil.conf of the
// directory turns on, each result on its own line of standard output. Exit code 0 when every
// message went out.
namespace TestAlertCommand {

int run(const QString& dir);

} // namespace TestAlertCommand
