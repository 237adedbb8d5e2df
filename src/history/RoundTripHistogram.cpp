/*
 * Maps round trips to buckets, merges and stores the counts, and estimates quantiles from them.
 * Low and High bound the used buckets, so merging, clearing, encoding and rank searches skip the
 * rest; code that raises a count has to widen them and Total as well.
 */
#include "history/RoundTripHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

// For 100 us the top bit is 6 and the shift 2; 100 >> 2 = 25 is step 9 of doubling 2, so the
// bucket is 16 + 32 + 9 = 57. Negative values count as 0.
int RoundTripHistogram::bucketOf(qint64 us) {
    if (us < kExact)
        return int(std::max<qint64>(us, 0));
    const int top = std::bit_width(quint64(us)) - 1; // 4 and up
    const int shift = top - 4;
    const int doubling = std::min(shift, kDoublings - 1);
    if (doubling < shift)
        return kBuckets - 1;
    return kExact + doubling * kPerDoubling + int((quint64(us) >> shift) - kPerDoubling);
}

qint64 RoundTripHistogram::lowerUs(int bucket) {
    if (bucket < kExact)
        return bucket;
    const int doubling = (bucket - kExact) / kPerDoubling;
    const int step = (bucket - kExact) % kPerDoubling;
    // Undoes bucketOf: bucket 57 gives (16 + 9) << 2 = 100.
    return qint64(kPerDoubling + step) << doubling;
}

double RoundTripHistogram::middleUs(int bucket) {
    if (bucket < kExact)
        return double(bucket);
    const double width = double(qint64(1) << ((bucket - kExact) / kPerDoubling));
    // Bucket 57 holds 100 to 103, so its middle is 101.5.
    return double(lowerUs(bucket)) + (width - 1) / 2;
}

void RoundTripHistogram::add(qint64 us, quint32 count) {
    if (count == 0)
        return;
    const int b = bucketOf(us);
    Counts[size_t(b)] += count;
    Total += count;
    Low = std::min(Low, b);
    High = std::max(High, b);
}

void RoundTripHistogram::add(const RoundTripHistogram& other) {
    // An empty other has Low above High: the loop does not run and the bounds below stay
    // unchanged.
    for (int b = other.Low; b <= other.High; ++b)
        Counts[size_t(b)] += other.Counts[size_t(b)];
    Total += other.Total;
    Low = std::min(Low, other.Low);
    High = std::max(High, other.High);
}

void RoundTripHistogram::clear() {
    if (High >= Low)
        std::fill(Counts.begin() + Low, Counts.begin() + High + 1, 0u);
    Total = 0;
    Low = kBuckets;
    High = -1;
}

namespace {

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes AC 02.
void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool getVarint(const char*& p, const char* end, quint64* v) {
    *v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const quint8 byte = quint8(*p++);
        *v |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    // The input ended within a number, or ten bytes passed without a last one.
    return false;
}

} // namespace

QByteArray RoundTripHistogram::encode() const {
    QByteArray out;
    int previous = -1;
    for (int b = Low; b <= High; ++b) {
        if (!Counts[size_t(b)])
            continue;
        // Counts of 5 in bucket 3 and 1 in bucket 7 are written as 3, 5, 3, 1.
        putVarint(out, quint64(b - previous - 1));
        putVarint(out, Counts[size_t(b)]);
        previous = b;
    }
    return out;
}

bool RoundTripHistogram::addEncoded(const char* data, qsizetype size) {
    // Collected apart, so a failure halfway leaves this histogram untouched.
    RoundTripHistogram read;
    const char* p = data;
    const char* end = data + size;
    qint64 bucket = -1;
    while (p < end) {
        quint64 gap = 0, count = 0;
        if (!getVarint(p, end, &gap) || !getVarint(p, end, &count) || count > 0xffffffffu)
            return false;
        bucket += qint64(gap) + 1;
        if (gap >= quint64(kBuckets) || bucket >= kBuckets)
            return false;
        read.Counts[size_t(bucket)] += quint32(count);
        read.Total += count;
        read.Low = std::min(read.Low, int(bucket));
        read.High = std::max(read.High, int(bucket));
    }
    add(read);
    return true;
}

// The lowest and highest ranks are known exactly and need no bucket.
double RoundTripHistogram::rankUs(quint64 rank, qint64 minUs, qint64 maxUs) const {
    if (rank == 0)
        return double(minUs);
    if (rank + 1 >= Total)
        return double(maxUs);
    quint64 seen = 0;
    for (int b = Low; b <= High; ++b) {
        seen += Counts[size_t(b)];
        if (seen > rank)
            return std::clamp(middleUs(b), double(minUs), double(maxUs));
    }
    return double(maxUs);
}

double RoundTripHistogram::quantileUs(double p, qint64 minUs, qint64 maxUs) const {
    if (Total == 0)
        return 0;
    // With 5 values and p = 0.9 this is 3.6: rank 3 plus 0.6 of the step to rank 4.
    const double pos = p * double(Total - 1);
    const quint64 lo = quint64(pos);
    const double low = rankUs(lo, minUs, maxUs);
    const double frac = pos - double(lo);
    if (frac <= 0 || lo + 1 >= Total)
        return low;
    return low + (rankUs(lo + 1, minUs, maxUs) - low) * frac;
}
