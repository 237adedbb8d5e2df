#include "alert/SmsPdu.h"

#include "alert/ModemTexts.h"

namespace SmsPdu {

namespace {

constexpr quint8 kNoSmsc = 0x00;
constexpr quint8 kSubmit = 0x01;          // TP-MTI SMS-SUBMIT, no validity period
constexpr quint8 kHeaderIndicator = 0x40; // TP-UDHI
constexpr quint8 kReference = 0x00;       // TP-MR: the modem sets it
constexpr quint8 kInternational = 0x91;
constexpr quint8 kUnknownType = 0x81;
constexpr quint8 kProtocol = 0x00;
constexpr quint8 kUcs2 = 0x08;
// Concatenated short message, 8-bit reference: IEI 0, length 3, reference, total, sequence.
constexpr quint8 kConcatenated = 0x00;
constexpr quint8 kConcatenatedLength = 3;
// Counts the octets after itself, so the whole header takes 6.
constexpr quint8 kHeaderLength = 5;

// High octet first: "A" becomes 00 41.
QByteArray Ucs2(QStringView text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// Splits text into chunks of at most units UTF-16 units, never inside a surrogate pair.
QList<QStringView> Chunks(QStringView text, int units, int maxParts) {
    QList<QStringView> chunks;
    while (!text.isEmpty() && chunks.size() < maxParts) {
        qsizetype n = qMin<qsizetype>(units, text.size());
        // With units 3 and a pair at positions 2 and 3, n drops to 2 and the pair opens the next
        // chunk. units must be at least 2, or a pair at the start would give an empty chunk.
        if (n < text.size() && text[n - 1].isHighSurrogate())
            --n;
        chunks.append(text.first(n));
        text = text.mid(n);
    }
    return chunks;
}

Part Build(const QByteArray& address, const QByteArray& header, const QByteArray& userData) {
    QByteArray tpdu;
    tpdu.append(char(header.isEmpty() ? kSubmit : kSubmit | kHeaderIndicator));
    tpdu.append(char(kReference));
    tpdu.append(address);
    tpdu.append(char(kProtocol));
    tpdu.append(char(kUcs2));
    // With UCS-2 this length is in octets, not characters, and includes the header.
    tpdu.append(char(header.size() + userData.size()));
    tpdu.append(header);
    tpdu.append(userData);
    QByteArray pdu;
    pdu.append(char(kNoSmsc));
    pdu.append(tpdu);
    // The length leaves out the SMSC octet: a 12-digit number and "Hi" give a length of 17 but 36
    // hex characters, for 18 octets.
    return {pdu.toHex().toUpper(), int(tpdu.size())};
}

} // namespace

qsizetype unitsBeyond(const QString& text, int maxParts) {
    if (text.size() <= ModemTexts::kUcs2Units)
        return 0;
    qsizetype held = 0;
    for (const QStringView chunk : Chunks(text, ModemTexts::kUcs2PartUnits, maxParts))
        held += chunk.size();
    return text.size() - held;
}

// "+35988" gives 05 91 53 89 F8: the count covers neither the plus nor the F padding. Anything but
// digits after the plus would yield wrong semi-octets, as nothing is checked here.
QByteArray addressField(const QString& number) {
    const bool international = number.startsWith(QLatin1Char('+'));
    const QString digits = international ? number.mid(1) : number;
    QByteArray field;
    field.append(char(digits.size()));
    field.append(char(international ? kInternational : kUnknownType));
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int low = digits[i].unicode() - '0';
        const int high = i + 1 < digits.size() ? digits[i + 1].unicode() - '0' : 0xF;
        field.append(char((high << 4) | low));
    }
    return field;
}

QList<Part> submitUcs2(const QString& number, const QString& text, quint8 reference, int maxParts) {
    const QByteArray address = addressField(number);
    if (text.size() <= ModemTexts::kUcs2Units)
        return {Build(address, {}, Ucs2(text))};
    // Cut before any header is built, because each header carries the total, which is the number
    // of parts left after the maxParts limit.
    const QList<QStringView> chunks = Chunks(text, ModemTexts::kUcs2PartUnits, maxParts);
    QList<Part> parts;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QByteArray header;
        header.append(char(kHeaderLength));
        header.append(char(kConcatenated));
        header.append(char(kConcatenatedLength));
        // The same in all parts of a text, as the receiver joins them by it; the sequence number
        // below starts at 1.
        header.append(char(reference));
        header.append(char(chunks.size()));
        header.append(char(i + 1));
        parts.append(Build(address, header, Ucs2(chunks[i])));
    }
    return parts;
}

} // namespace SmsPdu
