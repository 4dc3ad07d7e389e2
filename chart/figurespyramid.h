#pragma once

// The figures of a series of readings over any range of them: how many show a value, the
// smallest and largest value, the mean and the spread (sample standard deviation), with the
// overloads and error displays counted apart. Appending is amortised constant time, a range
// costs logarithmic time.
//
// Beside the readings lies a pyramid of running figures: a block of 32 readings is summed
// up in one entry (its mean and its sum of squared deviations from that mean, taken in two
// passes), 32 entries in one of the level above, and so on; a range folds the blocks it holds
// whole and the readings at its ends together. Figures of two parts merge into those of both
// by Chan's formula, which adds the parts' squared deviations and a term for the distance of
// their means: nothing is ever subtracted from a large sum, so the spread of millions of
// values far from zero (1e6 and a noise of 1e-3) stays as exact as two passes over the values
// would give it, where sums of the values and of their squares lose it all to rounding.

#include "recordingstatistics.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

class FiguresPyramid
{
public:
    // The running figures of the readings with a value (recording/'s, which the
    // recording's own figures use too), and the readings without one counted apart.
    struct Figures : ValueFigures {
        qint64 overloads = 0;
        qint64 errors = 0; // error displays and values no display shows

        // Every reading, with a value or not.
        qint64 readings() const { return count + overloads + errors; }
        // The figures of another part of the readings (Chan's formula).
        void merge(const Figures &other);
    };

    // Readings in the order they come: one that shows a value (finite), an overload, or an
    // error display (also a value that is no number or infinite).
    void appendValue(double value);
    void appendOverload();
    void appendError();
    void clear();

    std::size_t size() const { return values.size(); }

    // The figures of the readings first .. last, both inclusive; the caller keeps
    // first <= last < size().
    Figures range(std::size_t first, std::size_t last) const;

    // Readings folded into one entry of the next level.
    static constexpr std::size_t fanOut = 32;

private:
    // One block's figures: fewer fields than Figures, for memory. The mean is absolute;
    // min and max are meaningless without a value.
    struct Entry {
        double mean = 0.0;
        double m2 = 0.0;
        double min = 0.0;
        double max = 0.0;
        quint32 count = 0; // values
    };
    static Entry entryOf(const Figures &figures);
    static void fold(Figures &figures, const Entry &entry);
    void addReading(Figures &figures, std::size_t index) const;
    void completeBlock();

    // NaN for a reading without a value.
    std::vector<double> values;
    // The indexes of the overloads, rising: few, so counted by a search.
    std::vector<std::size_t> overloads;
    // levels[0] sums up complete blocks of fanOut readings, levels[1] complete blocks of
    // levels[0], and so on.
    std::vector<std::vector<Entry>> levels;
};
