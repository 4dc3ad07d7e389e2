#pragma once

// The values of a series with a minimum/maximum pyramid over them: append in
// amortised constant time; the extremes of any index range (and where they
// first occur), and the first or last index of a range whose value leaves a
// given band, in logarithmic time.

#include <cstddef>
#include <vector>

class MinMaxPyramid
{
public:
    static constexpr std::size_t npos = std::size_t(-1);

    struct Range {
        double min = 0.0;
        double max = 0.0;
        std::size_t minIndex = 0;    // first index holding min
        std::size_t maxIndex = 0;    // first index holding max
        std::size_t nanIndex = npos; // first index holding NaN, npos if none
    };

    void append(double value);
    void clear();

    std::size_t size() const { return values.size(); }
    double value(std::size_t index) const { return values[index]; }

    // Smallest and largest value of the indexes first .. last, both inclusive,
    // with the first index of each; the caller keeps first <= last < size().
    // NaN values are never chosen unless the range holds nothing else.
    Range range(std::size_t first, std::size_t last) const;

    // The first index of first .. last (first <= last < size()) whose value,
    // seen alone as a Range, fails fits; npos if every value passes. fits must
    // pass a Range only when it passes every value folded into it (a test of a
    // band like "min and max inside, no NaN" is such a test); a Range it fails
    // without need costs a look inside.
    template <class Fits>
    std::size_t findFirstFailing(std::size_t first, std::size_t last, Fits fits) const;
    // The same from the other end: the last index of first .. last that fails.
    template <class Fits>
    std::size_t findLastFailing(std::size_t first, std::size_t last, Fits fits) const;

    // Elements folded into one entry of the next level.
    static constexpr std::size_t fanOut = 32;

private:
    static Range single(double v, std::size_t index)
    {
        return {v, v, index, index, v == v ? npos : index};
    }
    // The summary of the block of `size` values (a power of fanOut, 1 for a
    // single value) that starts at index.
    Range summary(std::size_t size, int level, std::size_t index) const
    {
        return level < 0 ? single(values[index], index) : levels[std::size_t(level)][index / size];
    }

    std::vector<double> values;
    // levels[0] summarises complete blocks of fanOut values, levels[1]
    // complete blocks of levels[0], and so on.
    std::vector<std::vector<Range>> levels;
};

template <class Fits>
std::size_t MinMaxPyramid::findFirstFailing(std::size_t first, std::size_t last, Fits fits) const
{
    // Takes the largest summarised block that starts at pos and ends by last;
    // a block that fails is looked into with smaller blocks from its start.
    // Inside it no block as large starts, so cap only needs to hold at pos.
    int cap = int(levels.size()) - 1;
    std::size_t pos = first;
    while (pos <= last) {
        int level = -1;
        std::size_t size = 1;
        while (level < cap) {
            const std::size_t up = size * fanOut;
            if (pos % up != 0 || last - pos + 1 < up ||
                pos / up >= levels[std::size_t(level + 1)].size())
                break;
            size = up;
            ++level;
        }
        if (fits(summary(size, level, pos))) {
            pos += size;
            cap = int(levels.size()) - 1; // past the block: larger blocks may follow
            continue;
        }
        if (level < 0)
            return pos;
        cap = level - 1;
    }
    return npos;
}

template <class Fits>
std::size_t MinMaxPyramid::findLastFailing(std::size_t first, std::size_t last, Fits fits) const
{
    // The mirror image: blocks that end at end - 1 and start at first or later.
    int cap = int(levels.size()) - 1;
    std::size_t end = last + 1;
    while (end > first) {
        int level = -1;
        std::size_t size = 1;
        while (level < cap) {
            const std::size_t up = size * fanOut;
            if (end % up != 0 || end - first < up ||
                end / up - 1 >= levels[std::size_t(level + 1)].size())
                break;
            size = up;
            ++level;
        }
        if (fits(summary(size, level, end - size))) {
            end -= size;
            cap = int(levels.size()) - 1;
            continue;
        }
        if (level < 0)
            return end - 1;
        cap = level - 1;
    }
    return npos;
}
