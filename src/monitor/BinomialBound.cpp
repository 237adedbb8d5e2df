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

// P(X >= k) from its first term up, each term from the one before (no lgamma per term), until
// the terms no longer count: a few dozen for a k above the mean, where the bound is looked for.
double BinomialBound::upperTail(int n, int k) const {
    if (k <= 0)
        return 1.0;
    if (k > n)
        return 0.0;
    const double ratio = P / (1.0 - P);
    double term = 1.0;
    double sum = 1.0;
    for (int j = k; j < n; ++j) {
        term *= double(n - j) / double(j + 1) * ratio;
        sum += term;
        if (term <= sum * 1e-17)
            break;
    }
    return std::min(1.0, std::exp(logPmf(n, k, P) + std::log(sum)));
}

// Searched from the bound of n - 1 (a sliding window asks for n, n + 1, ... as it fills), above
// the mean, where P(X >= k) falls as k grows.
int BinomialBound::atLeast(int n) {
    if (n <= 0)
        return 1;
    if (size_t(n) < Known.size() && Known[size_t(n)] != 0)
        return Known[size_t(n)];
    const int mean = int(std::floor(n * P));
    int k =
        size_t(n - 1) < Known.size() && Known[size_t(n - 1)] != 0 ? Known[size_t(n - 1)] : mean + 1;
    k = std::clamp(k, mean + 1, n + 1);
    while (k <= n && upperTail(n, k) > Alpha)
        ++k;
    while (k - 1 > mean && upperTail(n, k - 1) <= Alpha)
        --k;
    if (Known.size() <= size_t(n))
        Known.resize(size_t(n) + 1, 0);
    Known[size_t(n)] = k;
    return k;
}
