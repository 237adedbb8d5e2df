/*
 * Recognises the lines that end a modem's reply and turns their error numbers into words. The text
 * of a line goes through code to get a number, and describe then picks one of two tables by the
 * line's prefix. A number missing from its table, or an error given as text, is no failure: the
 * line is shown as it came. Nothing here holds state, so the calls can come in any order.
 */
#include "alert/ModemErrors.h"

#include "alert/ModemTexts.h"
#include "platform/PeerText.h"

#include <algorithm>
#include <iterator>

namespace ModemErrors {

namespace {

// One table row; the text is Latin-1, as Find converts it that way.
struct Meaning {
    int code;
    const char* text;
};

// The codes a user meets in practice.
constexpr Meaning kCme[] = {
    {0, "phone failure"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed, emergency calls only"},
    {100, "unknown"},
};

// Kept apart from kCme because the same number means different things: 10 is "call barred" here
// but "SIM not inserted" there.
constexpr Meaning kCms[] = {
    {1, "unassigned number"},
    {8, "operator determined barring"},
    {10, "call barred"},
    {21, "short message transfer rejected"},
    {27, "destination out of service"},
    {28, "unidentified subscriber"},
    {29, "facility rejected"},
    {30, "unknown subscriber"},
    {38, "network out of order"},
    {41, "temporary failure"},
    {42, "congestion"},
    {47, "resources unavailable"},
    {50, "requested facility not subscribed"},
    {69, "requested facility not implemented"},
    {81, "invalid short message reference value"},
    {95, "invalid message"},
    {96, "invalid mandatory information"},
    {111, "protocol error"},
    {127, "interworking"},
    {300, "ME failure"},
    {301, "SMS service of ME reserved"},
    {302, "operation not allowed"},
    {303, "operation not supported"},
    {304, "invalid PDU mode parameter"},
    {305, "invalid text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN required"},
    {312, "PH-SIM PIN required"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {316, "SIM PUK required"},
    {317, "SIM PIN2 required"},
    {318, "SIM PUK2 required"},
    {320, "memory failure"},
    {321, "invalid memory index"},
    {322, "memory full"},
    {330, "SMSC address unknown"},
    {331, "no network service"},
    {332, "network timeout"},
    {340, "no +CNMA acknowledgement expected"},
    {500, "unknown error"},
};

// The array size N is deduced from the table, so rows can be added without touching a count. The
// search goes through the rows one by one and does not rely on their order. An unknown code gives
// an empty string, which describe takes as "no meaning".
template <std::size_t N> QString Find(const Meaning (&table)[N], int code) {
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [code](const Meaning& m) { return m.code == code; });
    return it == std::end(table) ? QString() : QString::fromLatin1(it->text);
}

bool StartsWith(const QByteArray& line, const char* prefix) {
    return line.startsWith(prefix);
}

} // namespace

bool isOk(const QByteArray& line) {
    return line == ModemTexts::kOk;
}

// OK and ERROR must be the whole line, while the two numbered forms are matched by prefix because
// their code follows. A line such as "OK 1" is therefore not final.
bool isFinal(const QByteArray& line) {
    return isOk(line) || line == ModemTexts::kError || StartsWith(line, ModemTexts::kCmeError) ||
           StartsWith(line, ModemTexts::kCmsError);
}

// Takes what follows the prefix: "+CMS ERROR: 330" leaves " 330", which is trimmed and gives 330.
// The sizeof of each prefix counts its closing zero byte, hence the minus 1.
int code(const QByteArray& line) {
    QByteArray rest;
    if (StartsWith(line, ModemTexts::kCmeError))
        rest = line.mid(qsizetype(sizeof ModemTexts::kCmeError) - 1);
    else if (StartsWith(line, ModemTexts::kCmsError))
        rest = line.mid(qsizetype(sizeof ModemTexts::kCmsError) - 1);
    else
        return -1;
    bool ok = false;
    // A text such as "SIM busy" does not convert, so it gives -1 just as a negative number does;
    // callers can test for n < 0 alone.
    const int n = rest.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

QString cmeMeaning(int code) {
    return Find(kCme, code);
}

QString cmsMeaning(int code) {
    return Find(kCms, code);
}

// The line is cleaned for display first, but the code is taken from the raw bytes, so shortening
// the shown text cannot change the number. "+CME ERROR: 10" gets " (SIM not inserted)" added;
// "+CME ERROR: 999" stays as it is.
QString describe(const QByteArray& line) {
    const QString shown = PeerText::oneLine(line, ModemTexts::kMaxLineBytes);
    const int n = code(line);
    if (n < 0)
        return shown;
    // A code of 0 or more means that one of the two prefixes matched, so a line that is not CMS
    // must be CME.
    const QString meaning = StartsWith(line, ModemTexts::kCmsError) ? cmsMeaning(n) : cmeMeaning(n);
    return meaning.isEmpty() ? shown : shown + QStringLiteral(" (") + meaning + QLatin1Char(')');
}

} // namespace ModemErrors
