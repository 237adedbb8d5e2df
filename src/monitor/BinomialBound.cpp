#include "monitor/BinomialBound.h"

#include <algorithm>
#include <cmath>

namespace {

double logPmf(int n, int k, double p) {
    return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
           k * std::log(p) + (n - k) * std::log1p(-p);
}

} // namespace

BinomialBound::BinomialBound(double p, double alpha)
    : P(std::clamp(p, 1e-12, 1.0 - 1e-12)), Alpha(alpha) {}

double BinomialBound::tail(int n, double p, int k) {
    if (k <= 0)
        return 1.0;
    if (k > n)
        return 0.0;
    double sum = 0;
    for (int j = n; j >= k; --j)
        sum += std::exp(logPmf(n, j, p));
    return std::min(sum, 1.0);
}

int BinomialBound::atLeast(int n) {
    if (n <= 0)
        return 1;
    if (size_t(n) < Known.size() && Known[size_t(n)] != 0)
        return Known[size_t(n)];
    // The tail's sum starts where its terms begin to count: above the mode the terms fall, and
    // those under e^-92 (1e-40) add less than n x 1e-40 together, nothing beside alpha. Found by
    // bisection, then summed downwards by the ratio of neighbouring terms: a new window's n
    // costs a few dozen steps, not n of them.
    constexpr double kNegligible = -92.0;
    int lo = std::clamp(int(std::floor((n + 1) * P)), 0, n);
    int start = n;
    if (logPmf(n, n, P) < kNegligible && logPmf(n, lo, P) >= kNegligible) {
        int hi = n;
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (logPmf(n, mid, P) >= kNegligible ? lo : hi) = mid;
        }
        start = lo;
    }
    double term = std::exp(logPmf(n, start, P));
    double sum = 0;
    int k = start + 1;
    for (int j = start; j >= 0; --j) {
        if (sum + term > Alpha)
            break;
        sum += term;
        k = j;
        if (j > 0)
            term *= double(j) / double(n - j + 1) * (1.0 - P) / P;
    }
    if (Known.size() <= size_t(n))
        Known.resize(size_t(n) + 1, 0);
    Known[size_t(n)] = k;
    return k;
}
