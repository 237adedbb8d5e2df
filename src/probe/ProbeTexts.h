/*
 * Holds the fixed words the probes use for scheme and option names, for reasons a URL is turned
 * down, and for failures. Names and kinds are plain char arrays, which Probes wraps in
 * QLatin1String where a QString is needed; the sentences are QStrings whose gaps are filled with
 * arg(). Since arg() goes by the number of a gap and not by its place in the text, values must be
 * passed in number order.
 */
#pragma once

#include <QString>

// The words of the probes: URL schemes and options, refusals of a bad URL, and failures as a
// person writes them. %1 is the peer (host:port or the URL), %2 what was asked or waited for.
namespace ProbeTexts {

inline constexpr char kTcpScheme[] = "tcp";
inline constexpr char kHttpScheme[] = "http";
inline constexpr char kHttpsScheme[] = "https";
inline constexpr char kDnsScheme[] = "dns";

inline constexpr char kRefusedOption[] = "refused";
inline constexpr char kRefusedUp[] = "up";
inline constexpr char kRefusedDown[] = "down";
inline constexpr char kStatusOption[] = "status";
inline constexpr char kCaFileOption[] = "ca_file";
inline constexpr char kTypeOption[] = "type";

// Why a URL is not a probe target.
inline const QString UnknownScheme = QStringLiteral("not tcp://, http://, https:// or dns://");
inline const QString NotAUrl = QStringLiteral("not a URL");
inline const QString BadHost = QStringLiteral("no valid host");
inline const QString PortNeeded = QStringLiteral("tcp:// needs a port: tcp://host:port");
inline const QString BadPort = QStringLiteral("the port is not 1 to 65535");
inline const QString NoPathHere = QStringLiteral("tcp:// takes no path");
inline const QString NameNeeded = QStringLiteral("dns:// needs a name: dns://server/name");
inline const QString BadName = QStringLiteral("the name to ask is not a host name");
inline const QString NoUserInfo = QStringLiteral("a user or password has no place here");
inline const QString NoFragment = QStringLiteral("a #fragment has no place here");
inline const QString UnknownOption = QStringLiteral("unknown option %1 for %2://");
inline const QString BadRefused = QStringLiteral("refused= is up or down");
inline const QString BadStatus = QStringLiteral("status= is a code or a range of 100 to 599");
// The list is written out by hand: a type added to what ProbeTarget::typeCode knows does not show
// here by itself.
inline const QString BadType = QStringLiteral("type= is one of A, AAAA, CNAME, MX, NS, SOA, TXT");
inline const QString TooLong = QStringLiteral("longer than %1 characters");

// Failures. Kinds (kKind*) are short fixed words for the history and the page.
inline constexpr char kKindLookup[] = "lookup";
// TcpProbe gives this only for a target with refused=down; otherwise a refusal counts as a reply
// and has no failure kind.
inline constexpr char kKindRefused[] = "refused";
// Probes sets this when the timeout passes before a verdict; the sentence beside it comes from the
// probe's waitingFor().
inline constexpr char kKindTimeout[] = "timeout";
// Also the kind of a URL that did not parse, for which no connection was tried.
inline constexpr char kKindConnect[] = "connect";
inline constexpr char kKindClosed[] = "closed";
inline constexpr char kKindTls[] = "tls";
inline constexpr char kKindHttp[] = "http";
inline constexpr char kKindReply[] = "reply";
inline constexpr char kKindNxdomain[] = "nxdomain";
inline constexpr char kKindServfail[] = "servfail";
inline constexpr char kKindRcode[] = "rcode";
inline constexpr char kKindNoData[] = "nodata";

inline const QString HostNotFound = QStringLiteral("host not found: %1 (%2)");
inline const QString ConnectionRefused = QStringLiteral("connection refused by %1");
inline const QString NoConnection = QStringLiteral("no connection to %1 within %2");
inline const QString NoHandshake = QStringLiteral("no TLS handshake with %1 within %2");
inline const QString NoFirstByte = QStringLiteral("no answer from %1 within %2");
inline const QString NoWholeHead = QStringLiteral("no whole answer from %1 within %2");
// Numbers and places differ here: the peer is %1 and the name asked is %2, though the name is read
// first.
inline const QString NoDnsAnswer = QStringLiteral("no answer for %2 from %1 within %3");
inline const QString ConnectFailed = QStringLiteral("no connection to %1: %2");
inline const QString ClosedEarly = QStringLiteral("%1 closed the connection without an answer");
inline const QString TlsRefused = QStringLiteral("TLS with %1 refused: %2");
inline const QString NoTlsSupport = QStringLiteral("no TLS support in this Qt installation");
// A ca_file that gives no certificate: %1 the file, %2 why.
inline const QString CaFileProblem = QStringLiteral("the ca_file %1 cannot be used: %2");
inline const QString CaNoSuchFile = QStringLiteral("no such file");
inline const QString CaNotAFile = QStringLiteral("not a file");
// %1 counts KiB, so a limit held in bytes is divided by 1024 first: 65536 is shown as 64.
inline const QString CaTooLarge = QStringLiteral("larger than %1 KiB");
inline const QString CaNoCertificate = QStringLiteral("it holds no PEM certificate");
inline const QString CaNotRead = QStringLiteral("it was not read with the settings");
inline const QString HttpStatus = QStringLiteral("HTTP %1 from %2");
inline const QString HttpGarbled = QStringLiteral("no HTTP answer from %1: %2");
// In this text and the next the peer is %3, not %1: passing it first would put it where the code
// or the record type belongs.
inline const QString DnsRcode = QStringLiteral("%1 for %2 from %3");
inline const QString DnsNoRecord = QStringLiteral("no %1 record for %2 from %3");
inline const QString DnsSendFailed = QStringLiteral("the query for %1 to %2 did not go: %3");

// Why a response head is no HTTP answer.
inline const QString HeadTooLong = QStringLiteral("the head of the answer is longer than %1 KiB");
inline const QString NoStatusLine = QStringLiteral("the first line is no HTTP status line");

} // namespace ProbeTexts
