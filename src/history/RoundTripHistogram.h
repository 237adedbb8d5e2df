#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>

// Round trips (us) counted on a fixed log scale: exact below 16 us, then 16 buckets per
// doubling, each at most a sixteenth of its lower edge wide. Read back, a value is within
// 1/32 (about 3 %) of the raw one, and histograms of any minutes merge by adding counts, so
// the percentiles of a span of many minutes come from their stored histograms alone.
class RoundTripHistogram {
public:
    static constexpr int kExact = 16;
    static constexpr int kPerDoubling = 16;
    // Up to 2^36 us (19 hours): longer round trips count in the last bucket.
    static constexpr int kDoublings = 32;
    static constexpr int kBuckets = kExact + kDoublings * kPerDoubling;

    static int bucketOf(qint64 us);
    static qint64 lowerUs(int bucket);
    // The value a bucket stands for: its middle.
    static double middleUs(int bucket);

    void add(qint64 us, quint32 count = 1);
    void add(const RoundTripHistogram& other);
    void clear();
    bool empty() const { return Total == 0; }
    quint64 total() const { return Total; }
    quint32 count(int bucket) const { return Counts[size_t(bucket)]; }

    // Stored form: (gap to the previous bucket, count) pairs as LEB128 varints, nonzero
    // buckets only (a minute of echoes every 2 s takes a few dozen bytes).
    QByteArray encode() const;
    // Adds a stored histogram; false (nothing added) when it is malformed.
    bool addEncoded(const char* data, qsizetype size);

    // The p-quantile (0..1) as the raw rows' interpolation between neighbours defines it, each
    // rank read as its bucket's middle and kept within the exact [minUs, maxUs].
    double quantileUs(double p, qint64 minUs, qint64 maxUs) const;

private:
    // The value at rank r (0-based) of the counted values.
    double rankUs(quint64 rank, qint64 minUs, qint64 maxUs) const;

    std::array<quint32, kBuckets> Counts{};
    quint64 Total = 0;
    int Low = kBuckets, High = -1; // the nonzero buckets lie in [Low, High]
};
