#include "smtp/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = -2;
constexpr int kSkip = -1;

constexpr std::array<int, 256> makeTable() {
    std::array<int, 256> table{};
    for (auto& v : table)
        v = kSkip;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

constexpr std::array<int, 256> kTable = makeTable();

} // namespace

QByteArray Base64Encode(QByteArrayView bytes) {
    // Written into a buffer of the final size: attachments encode half a million lines each.
    QByteArray out((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
    char* o = out.data();
    qsizetype i = 0;
    const auto byteAt = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
        *o++ = kAlphabet[v >> 18 & 63];
        *o++ = kAlphabet[v >> 12 & 63];
        *o++ = kAlphabet[v >> 6 & 63];
        *o++ = kAlphabet[v & 63];
    }
    const qsizetype rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned v = byteAt(i) << 16 | (rest == 2 ? byteAt(i + 1) << 8 : 0);
        *o++ = kAlphabet[v >> 18 & 63];
        *o++ = kAlphabet[v >> 12 & 63];
        *o++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        *o++ = '=';
    }
    return out;
}

QByteArray Base64Decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4];
    int count = 0;
    const auto flush = [&]() {
        // A group cut short by the end of the text still yields its first byte.
        const int a = group[0];
        const int b = count > 1 && group[1] >= 0 ? group[1] : 0;
        out.append(static_cast<char>(a << 2 | b >> 4));
        if (count < 3 || group[2] == kPad)
            return;
        out.append(static_cast<char>((b & 15) << 4 | group[2] >> 2));
        if (count < 4 || group[3] == kPad)
            return;
        out.append(static_cast<char>((group[2] & 3) << 6 | group[3]));
    };
    for (char c : text) {
        const int v = kTable[static_cast<unsigned char>(c)];
        if (v == kSkip)
            continue;
        if (count == 0 && v == kPad)
            continue; // padding between groups carries nothing
        group[count++] = v;
        if (count == 4) {
            if (group[0] >= 0)
                flush();
            count = 0;
        }
    }
    if (count > 0 && group[0] >= 0)
        flush();
    return out;
}
