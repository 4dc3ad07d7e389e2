#pragma once

// The values of a series with a minimum/maximum pyramid over them: append in
// amortised constant time, the extremes of any index range (and where they
// first occur) in logarithmic time.

#include <cstddef>
#include <vector>

class MinMaxPyramid
{
public:
    struct Range {
        double min = 0.0;
        double max = 0.0;
        std::size_t minIndex = 0; // first index holding min
        std::size_t maxIndex = 0; // first index holding max
    };

    void append(double value);
    void clear();

    std::size_t size() const { return values.size(); }
    double value(std::size_t index) const { return values[index]; }

    // Smallest and largest value of the indexes first .. last, both inclusive,
    // with the first index of each; the caller keeps first <= last < size().
    // NaN values are never chosen unless the range holds nothing else.
    Range range(std::size_t first, std::size_t last) const;

    // Elements folded into one entry of the next level.
    static constexpr std::size_t fanOut = 32;

private:
    std::vector<double> values;
    // levels[0] summarises complete blocks of fanOut values, levels[1]
    // complete blocks of levels[0], and so on.
    std::vector<std::vector<Range>> levels;
};
