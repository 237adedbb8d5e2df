/*
 * Decodes Base64 text into bytes, leniently. A table built at compile time gives each character
 * its value of 0 to 63, a padding mark or a skip mark; the decoder drops the skipped ones,
 * collects the rest in groups of four and writes one to three bytes per group.
 */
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

QByteArray Base64Decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4];
    int count = 0;
    const auto flush = [&]() {
        // A group cut short by the end of the text still yields its first byte.
        const int a = group[0];
        // A missing or padded second character counts as 0: "Z" alone is 25, and 25 << 2 gives the
        // byte 100, "d".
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
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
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
