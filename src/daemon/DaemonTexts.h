/*
 * Holds the fixed wording and exit codes that the command line parser, the start-up and reload
 * steps and the alert test share. The texts are plain char arrays that callers turn into QString,
 * mostly with fromLatin1, so they need to stay ASCII to come out unchanged. Those with %1 or %2
 * are templates for QString::arg, and the number of places must match what the caller fills in.
 * Program name and colon are put in front when a message is printed, so the messages do not carry
 * them.
 */
#pragma once

// The headless program's own texts: its name, usage, and the messages of its command line.
namespace DaemonTexts {

// Besides standing before messages on standard error, this name is handed to Session.StartMetrics,
// so a change reaches further than the terminal.
inline constexpr char kProgram[] = "netvigild";

// Written by hand beside DaemonOptions::parse: an option added, renamed or given other values
// there has to be changed here too. The adjacent literals join into one string, so each line needs
// its own "\n".
inline constexpr char kUsage[] =
    "Usage: netvigild [--dir DIR] [--metrics ADDR:PORT] [host]\n"
    "       netvigild --set-password [--dir DIR]\n"
    "       netvigild --test-alert [--dir DIR]\n"
    "       netvigild --silence HOST|* DURATION [--dir DIR]\n"
    "       netvigild --silence-clear HOST|* [--dir DIR]\n"
    "Watches one IPv4 host with ICMP echo requests, without a display: the same settings\n"
    "(Netvigil.ini, Netvigil.conf), log (Netvigil.log), link reports and SMS alerts as the\n"
    "netvigil window. Each event-list line also goes to standard output. More hosts (IPv4,\n"
    "IPv6, names), witnesses beyond the uplink and fast detection: Netvigil.conf [monitor].\n"
    "\n"
    "  host                  the address to watch (default: the settings file's host,\n"
    "                        when its Auto start is set), or a tcp://, http(s):// or\n"
    "                        dns:// URL to probe where echoes are filtered\n"
    "  --dir DIR             the directory of the settings and log files (default:\n"
    "                        $STATE_DIRECTORY under systemd, else ~/.local/share/netvigil)\n"
    "  --metrics ADDR:PORT   serve Prometheus metrics at http://ADDR:PORT/metrics\n"
    "                        ([::]:PORT or :PORT: every IPv4 and IPv6 address; default:\n"
    "                        [metrics] listen= in Netvigil.conf; empty: off)\n"
    "  --set-password        read the SMTP password from standard input (not shown on a\n"
    "                        terminal), store it scrambled in Netvigil.conf and exit\n"
    "  --test-alert          send a test message through every alert channel set (below)\n"
    "                        to its recipients, print each result and exit (0 when every\n"
    "                        message went out)\n"
    "  --silence HOST|* DURATION\n"
    "                        hold the host's alerts (* every host's) for DURATION (90m, 2h,\n"
    "                        1h30m, at most 31d): the running program takes it at once, a\n"
    "                        restart keeps it; monitoring goes on\n"
    "  --silence-clear HOST|*\n"
    "                        end the host's silence (*: every silence) now\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Alert channels (each off until set; every file lives in the directory above):\n"
    "  SMS by mail           the checked numbers of Netvigil.ini, mailed to the operator's\n"
    "                        gateway through its SMTP server and port; login, TLS, sender\n"
    "                        and subject in Netvigil.conf [smtp], numbers and gateway in [sms]\n"
    "  SMS by a GSM modem    Netvigil.conf [modem] device=, baud=, pin= (to the same numbers)\n"
    "  ntfy                  Netvigil.conf [ntfy] url=, token=, priority=\n"
    "  webhook               Netvigil.conf [webhook] url=, format=json or format=slack\n"
    "                        (Slack, Mattermost, Rocket.Chat)\n"
    "  Telegram              Netvigil.conf [telegram] token=, chat_id=\n"
    "  repeats and recovery  Netvigil.conf [alerts] repeat_minutes=, on_recovery=\n"
    "\n"
    "SIGTERM or SIGINT ends it with the stop line. SIGHUP opens Netvigil.log again (after\n"
    "log rotation) and reads the alert settings of Netvigil.conf again.\n";

// The SMS by mail in --test-alert's result lines ("SMS by mail test to 359881234567: sent").
inline constexpr char kMailSmsChannel[] = "SMS by mail";

// Added straight after the reason from LogOpenError when a reload cannot open the log again, hence
// the leading semicolon.
inline constexpr char kLogKept[] = "; the log goes on in the file it had open";
// Said when Session.Reload returns false.
inline constexpr char kAlertSettingsKept[] =
    "Netvigil.conf read again; its alert settings apply after the alert being sent (send "
    "SIGHUP again then)";

inline constexpr char kPasswordPrompt[] = "SMTP password: ";
inline constexpr char kNoPassword[] = "no password on standard input";
// %1 is the limit in bytes, not characters: in UTF-8 a letter such as "é" takes two.
inline constexpr char kPasswordTooLong[] = "the password is longer than %1 bytes";
inline constexpr char kPasswordStored[] = "password stored in %1";
inline constexpr char kPasswordOnlyWithDir[] = "--set-password takes no host and no --metrics";
// It names --set-password because the parser reports that pair with this text, not with the one
// above.
inline constexpr char kTestAlertOnlyWithDir[] =
    "--test-alert takes no host, no --metrics and no --set-password";

// Used for two cases in the parser: a second silence option, and a silence option beside a host,
// --metrics, --set-password or --test-alert.
inline constexpr char kSilenceAlone[] =
    "--silence and --silence-clear take no other host, no --metrics and no other command";
// This and the next text are not used by DaemonOptions::parse, which stores the two values
// unchecked.
inline constexpr char kBadSilenceHost[] = "'%1' is not a host as the targets name it, or *";
inline constexpr char kBadSilenceDuration[] =
    "'%1' is not a duration (such as 90m, 2h, 1h30m, 45s; at most 31d)";
// %1 and %2 are filled by position, so a rewording may swap their order but must keep both.
inline constexpr char kSilenced[] = "Silence for %1 until %2";
inline constexpr char kSilenceCleared[] = "Silences ended for %1: %2";

inline constexpr char kTryHelp[] = "Try 'netvigild --help' for more information.";
// The parser's fail helper fills the single %1 of this and the next three texts with the argument,
// cut to 200 characters.
inline constexpr char kUnknownOption[] = "unknown option '%1'";
inline constexpr char kMissingValue[] = "option '%1' needs a value";
inline constexpr char kExtraArgument[] = "unexpected argument '%1' (only one host)";
inline constexpr char kBadHost[] = "'%1' is not an IPv4 address (for example 192.168.1.1)";
// %1 is the URL as typed and %2 the reason ProbeTarget::parse gave.
inline constexpr char kBadUrl[] = "'%1' is not a usable target: %2";
// The general text, for when ListenAddress::parse gives no reason; with a reason the parser writes
// the same "--metrics: " prefix and the reason instead.
inline constexpr char kBadMetrics[] =
    "--metrics: '%1' is not an address and port (for example 127.0.0.1:9860 or [::1]:9860)";
inline constexpr char kBadDirectory[] = "cannot use the directory '%1': %2";
inline constexpr char kNotADirectory[] = "not a directory";
// Auto start alone decides this when no host argument is given: an address in the file with Auto
// start off still ends here.
inline constexpr char kNothingToMonitor[] =
    "nothing to monitor: give a host, or set Auto start and a host in Netvigil.ini";
// Covers both an error thrown while starting and a monitor that is not running afterwards.
inline constexpr char kNotMonitoring[] = "monitoring did not start";

// Exit codes: 0 after a signal, 1 when the program cannot run, 2 for a usage error.
inline constexpr int kExitFailure = 1;
// Also returned for a directory that cannot be used and when there is nothing to monitor.
// Netvigild::stopEarly turns it into 1 if the stop line could not be logged.
inline constexpr int kExitUsage = 2;

} // namespace DaemonTexts
