/*
 * Answers questions about a recorded trace, counting hops from 1 while the vector counts from 0.
 */
#include "icmp/TracedPath.h"

#include <algorithm>

int TracedPath::lastAnswering() const {
    for (int n = int(hops.size()); n > 0; --n)
        if (hops[std::size_t(n - 1)].answered())
            return n;
    return 0;
}

bool TracedPath::quiet(int hop) const {
    // The bound by lastAnswering() also keeps the index inside hops. With answers at 1, 2 and 4 of
    // 5 hops, hop 3 is quiet and hop 5 is not.
    return hop >= 1 && hop < lastAnswering() && !hops[std::size_t(hop - 1)].answered();
}

QString TracedPath::address(int hop) const {
    if (hop < 1 || hop > int(hops.size()))
        return {};
    return hops[std::size_t(hop - 1)].address;
}

int TracedPath::firstChange(const TracedPath& before, const TracedPath& now) {
    const std::size_t common = std::min(before.hops.size(), now.hops.size());
    for (std::size_t i = 0; i < common; ++i) {
        const TracedHop& a = before.hops[i];
        const TracedHop& b = now.hops[i];
        // A hop silent in either trace proves no change, so it is passed over.
        if (a.answered() && b.answered() && a.address != b.address)
            return int(i) + 1;
    }
    // Both reach the target, in a different number of hops: the route changed where the
    // shorter one ends.
    if (before.reached && now.reached && before.hops.size() != now.hops.size())
        return int(common);
    return 0;
}
