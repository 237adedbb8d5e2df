#pragma once

#include <QString>

// The fast rule's numbers: echoes a second and how many lost in a row make a host down, and
// what they promise: how soon a silent cut is reported, and how often independent loss at a
// given rate makes a false one.
struct FastRule {
    static constexpr int kMinRate = 1;
    static constexpr int kMaxRate = 20;
    static constexpr int kDefaultRate = 5;
    static constexpr int kMinLost = 2;
    static constexpr int kMaxLost = 100;
    static constexpr int kDefaultLost = 6;
    // The loss rate the printed bound is given at.
    static constexpr double kStatedLoss = 0.05;

    int Rate = kDefaultRate; // echoes a second
    int Lost = kDefaultLost; // lost in a row for down

    int periodMs() const { return 1000 / Rate; }
    // A silent cut of a short path: the lost echoes' periods, then the shortest timeout for
    // the last of them.
    double detectionSeconds() const;
    // False downs an hour when each echo is lost with probability `loss`, independently: an hour's
    // echoes, each of which may begin a run (the echo before answered, `Lost` after it lost).
    double falseDownsPerHour(double loss) const;
    // "fast: 20/s, 8 lost: a silent cut in about 0.6 s; 2.7e-6 false alarms an hour at 5 % loss"
    QString boundLine() const;
    // The same figures in another line's words (FastRuleTexts::ConnectBound).
    QString boundLine(const QString& text) const;

    bool operator==(const FastRule&) const = default;
};

// A small number as "2.7e-6", a larger one as "0.12" or "3".
QString shortNumber(double value);
