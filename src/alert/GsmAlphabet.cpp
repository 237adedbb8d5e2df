/*
 * Accepts a text only when each character is printable ASCII and outside a short exclusion list;
 * an empty text passes.
 */
#include "alert/GsmAlphabet.h"

#include <algorithm>

namespace GsmAlphabet {

namespace {

constexpr char16_t kNotInDefaultAlphabet[] = u"[\\]^{|}~`";

bool Fits(QChar ch) {
    const char16_t c = ch.unicode();
    if (c < 0x20 || c > 0x7E)
        return false;
    // Minus one keeps the closing null out of the search.
    return std::char_traits<char16_t>::find(kNotInDefaultAlphabet,
                                            std::size(kNotInDefaultAlphabet) - 1, c) == nullptr;
}

} // namespace

bool fitsTextMode(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), Fits);
}

} // namespace GsmAlphabet
