#pragma once

#include <vector>

// The smallest count k that n independent trials, each a success with probability p, reach
// with probability at most alpha: P(X >= k) <= alpha. A count at or above it is no chance
// fluctuation at that rate. Kept per n, as a sliding window asks for the same n again and again.
class BinomialBound {
public:
    BinomialBound(double p, double alpha);

    int atLeast(int n);
    double p() const { return P; }

    // P(X >= k) for n trials at p.
    static double tail(int n, double p, int k);

private:
    double P;
    double Alpha;
    std::vector<int> Known; // by n; 0 while not computed
};
