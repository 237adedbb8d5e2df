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
    // Adds the upper tail from n down until it would pass alpha.
    double sum = 0;
    int k = n + 1;
    while (k > 0) {
        const double next = sum + std::exp(logPmf(n, k - 1, P));
        if (next > Alpha)
            break;
        sum = next;
        --k;
    }
    if (Known.size() <= size_t(n))
        Known.resize(size_t(n) + 1, 0);
    Known[size_t(n)] = k;
    return k;
}
