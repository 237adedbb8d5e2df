/*
 * Turns a numeric echo status into the English text shown for it, with one switch that keeps no
 * state. TICMP::LastErrorText passes in the status of its latest echo. A new code needs a constant
 * in the header and a case here; without the case it still gets a text, through the default
 * branch.
 */
#include "IpStatus.h"

#include "IcmpTexts.h"

namespace IpStatus {

QString text(std::uint32_t code) {
    switch (code) {
    // Success has a text too, so asking after a good echo gives "No error" rather than an empty
    // string.
    case Success:
        return QStringLiteral("No error");
    case BufTooSmall:
        return QStringLiteral("Buffer too small");
    case DestNetUnreachable:
        return QStringLiteral("Destination network unreachable");
    case DestHostUnreachable:
        return QStringLiteral("Destination host unreachable");
    case DestProtUnreachable:
        return QStringLiteral("Destination protocol unreachable");
    case DestPortUnreachable:
        return QStringLiteral("Destination port unreachable");
    case NoResources:
        return QStringLiteral("No resources");
    case BadOption:
        return QStringLiteral("Bad option");
    case HwError:
        return QStringLiteral("Hardware error");
    case PacketTooBig:
        return QStringLiteral("Packet too big");
    case ReqTimedOut:
        return QStringLiteral("Request timed out");
    case BadReq:
        return QStringLiteral("Bad request");
    case BadRoute:
        return QStringLiteral("Bad route");
    case TtlExpiredTransit:
        return QStringLiteral("TTL expired in transit");
    case TtlExpiredReassem:
        return QStringLiteral("TTL expired in reassembly");
    case ParamProblem:
        return QStringLiteral("Parameter problem");
    case SourceQuench:
        return QStringLiteral("Source quench");
    case OptionTooBig:
        return QStringLiteral("Option too big");
    case BadDestination:
        return QStringLiteral("Bad Destination");
    case AddrDeleted:
        return QStringLiteral("Address deleted");
    case SpecMtuChange:
        return QStringLiteral("Spec MTU change");
    case MtuChange:
        return QStringLiteral("MTU change");
    case GeneralFailure:
        return QStringLiteral("General failure");
    case Pending:
        return QStringLiteral("Pending");
    default:
        // Keeps the number readable for a code without a case: 11030 gives "ICMP error #11030".
        // The prefix is a named constant, not a literal, so QStringLiteral cannot wrap it.
        return QLatin1String(IcmpTexts::UnknownIcmpError) + QString::number(code);
    }
}

} // namespace IpStatus
