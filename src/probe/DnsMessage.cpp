/*
 * Builds the bytes of one DNS question and checks a received datagram against that same question.
 * The two directions share no state: the caller passes the same id, name and type to query() and
 * read(), and both bring the name to one form through plainName(). read() walks the datagram once
 * with a Reader, through header, question and answer records in that order, and reports how many
 * records fit rather than their data.
 */
#include "probe/DnsMessage.h"

#include <QStringList>
#include <array>

namespace DnsMessage {

namespace {

constexpr int kHeaderBytes = 12;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kRcodeMask = 0x000F;
constexpr std::uint8_t kPointerBits = 0xC0;
// Compression pointers followed in one name; a loop of them ends here.
constexpr int kMaxJumps = 32;
constexpr int kMaxNameBytes = 255;

void put16(QByteArray& out, std::uint16_t v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// Reads big-endian numbers and names at a position the caller holds, checking the size before it
// touches a byte. It keeps a reference, so the datagram must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray& data) : Data(data) {}

    bool u16(int* at, std::uint16_t* v) const {
        if (*at + 2 > Data.size())
            return false;
        *v = std::uint16_t((std::uint8_t(Data[*at]) << 8) | std::uint8_t(Data[*at + 1]));
        *at += 2;
        return true;
    }

    // Reads the name at *at (following pointers) in lower case, dot-joined; *at moves past it.
    bool name(int* at, QString* out) const {
        QStringList labels;
        int pos = *at, jumps = 0, bytes = 0;
        bool jumped = false;
        while (true) {
            if (pos >= Data.size())
                return false;
            const std::uint8_t len = std::uint8_t(Data[pos]);
            // Both top bits set mark a pointer: the other six and the next byte form an offset
            // from the start of the datagram, so C0 0C leads to 12, the first byte after the
            // header.
            if ((len & kPointerBits) == kPointerBits) {
                if (pos + 1 >= Data.size() || ++jumps > kMaxJumps)
                    return false;
                const int target = ((len & ~kPointerBits) << 8) | std::uint8_t(Data[pos + 1]);
                // The caller goes on behind the first pointer, wherever later ones lead.
                if (!jumped)
                    *at = pos + 2;
                jumped = true;
                pos = target;
                continue;
            }
            if (len & kPointerBits)
                return false; // reserved label types
            if (len == 0) {
                if (!jumped)
                    *at = pos + 1;
                break;
            }
            // The length byte counts too, so pointers cannot string labels together into a name
            // beyond the limit.
            bytes += len + 1;
            if (pos + 1 + len > Data.size() || bytes > kMaxNameBytes)
                return false;
            labels << QString::fromLatin1(Data.constData() + pos + 1, len).toLower();
            pos += 1 + len;
        }
        *out = labels.join(QLatin1Char('.'));
        return true;
    }

private:
    const QByteArray& Data;
};

QString plainName(const QString& name) {
    QString n = name.toLower();
    if (n.endsWith(QLatin1Char('.')))
        n.chop(1);
    return n;
}

} // namespace

// For example.com the result has 29 bytes: 12 of header, 13 of name (7 and 3 letters, a length
// byte before each, the closing zero) and 4 of type and class. A label must have 1 to 63
// characters: its length goes out as one byte whose two top bits would mark a pointer.
QByteArray query(std::uint16_t id, const QString& name, std::uint16_t type) {
    QByteArray out;
    put16(out, id);
    put16(out, kFlagRecursionDesired);
    put16(out, 1); // one question
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    for (const QString& label : plainName(name).split(QLatin1Char('.'))) {
        const QByteArray l = label.toLatin1();
        out.append(char(l.size()));
        out.append(l);
    }
    out.append('\0');
    put16(out, type);
    put16(out, kClassIn);
    return out;
}

std::optional<Answer> read(const QByteArray& datagram, std::uint16_t id, const QString& name,
                           std::uint16_t type) {
    if (datagram.size() < kHeaderBytes || datagram.size() > kMaxAnswerBytes)
        return std::nullopt;
    const Reader r(datagram);
    int at = 0;
    std::uint16_t gotId = 0, flags = 0, questions = 0, answers = 0, skip = 0;
    if (!r.u16(&at, &gotId) || !r.u16(&at, &flags) || !r.u16(&at, &questions) ||
        !r.u16(&at, &answers) || !r.u16(&at, &skip) || !r.u16(&at, &skip))
        return std::nullopt;
    if (gotId != id || !(flags & kFlagResponse) || (flags & kOpcodeMask) != 0 || questions != 1)
        return std::nullopt;
    QString qname;
    std::uint16_t qtype = 0, qclass = 0;
    if (!r.name(&at, &qname) || !r.u16(&at, &qtype) || !r.u16(&at, &qclass))
        return std::nullopt;
    // Both sides are in lower case without a trailing dot, so a server that changes the case of
    // the name still matches.
    if (qname != plainName(name) || qtype != type || qclass != kClassIn)
        return std::nullopt;

    Answer a;
    a.rcode = flags & kRcodeMask;
    a.truncated = (flags & kFlagTruncated) != 0;
    // The count is the peer's word, but each pass needs a whole record in the datagram, so a false
    // count runs out of bytes and ends the loop. A CNAME ahead of the wanted A record is stepped
    // over uncounted.
    for (int i = 0; i < answers; ++i) {
        QString owner;
        std::uint16_t rtype = 0, rclass = 0, ttlHigh = 0, ttlLow = 0, length = 0;
        if (!r.name(&at, &owner) || !r.u16(&at, &rtype) || !r.u16(&at, &rclass) ||
            !r.u16(&at, &ttlHigh) || !r.u16(&at, &ttlLow) || !r.u16(&at, &length) ||
            at + length > datagram.size()) {
            // A truncated answer may end mid-record: what came whole still counts.
            if (a.truncated)
                break;
            return std::nullopt;
        }
        at += length;
        if (rtype == type && rclass == kClassIn)
            ++a.records;
    }
    return a;
}

// The code is the index into the table: 3 gives NXDOMAIN, while 11 lies past its end and gives
// "RCODE 11".
QString rcodeName(int rcode) {
    static constexpr std::array<const char*, 11> kNames{
        "NOERROR",  "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED",
        "YXDOMAIN", "YXRRSET", "NXRRSET",  "NOTAUTH",  "NOTZONE"};
    if (rcode >= 0 && rcode < int(kNames.size()))
        return QLatin1String(kNames[std::size_t(rcode)]);
    return QStringLiteral("RCODE %1").arg(rcode);
}

} // namespace DnsMessage
