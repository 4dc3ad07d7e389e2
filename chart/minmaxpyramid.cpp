#include "minmaxpyramid.h"

#include "pyramidwalk.h"

namespace
{
// Folds the extremes of another part into r. NaN loses against every number,
// so a stray NaN never becomes an extreme; of equal values the earlier wins.
inline void widen(MinMaxPyramid::Range &r, const MinMaxPyramid::Range &part)
{
    if (part.min < r.min || r.min != r.min || (part.min == r.min && part.minIndex < r.minIndex)) {
        r.min = part.min;
        r.minIndex = part.minIndex;
    }
    if (part.max > r.max || r.max != r.max || (part.max == r.max && part.maxIndex < r.maxIndex)) {
        r.max = part.max;
        r.maxIndex = part.maxIndex;
    }
    if (part.nanIndex < r.nanIndex)
        r.nanIndex = part.nanIndex;
}

// widenByValue() for values taken in rising index order after those in r:
// of equal values the one in r is the earlier.
inline void widenByLaterValue(MinMaxPyramid::Range &r, double v, std::size_t index)
{
    if (v < r.min) {
        r.min = v;
        r.minIndex = index;
    }
    if (v > r.max) {
        r.max = v;
        r.maxIndex = index;
    }
    if (!(v == v) || !(r.min == r.min)) {
        // A NaN, or r held only NaN: the comparisons above said nothing.
        if (v != v) {
            if (index < r.nanIndex)
                r.nanIndex = index;
        } else {
            r.min = r.max = v;
            r.minIndex = r.maxIndex = index;
        }
    }
}

// widen() for the single value v at index, without building its Range.
inline void widenByValue(MinMaxPyramid::Range &r, double v, std::size_t index)
{
    if (v != v) {
        if (index < r.nanIndex)
            r.nanIndex = index;
        return;
    }
    if (v < r.min || r.min != r.min || (v == r.min && index < r.minIndex)) {
        r.min = v;
        r.minIndex = index;
    }
    if (v > r.max || r.max != r.max || (v == r.max && index < r.maxIndex)) {
        r.max = v;
        r.maxIndex = index;
    }
}
} // namespace

void MinMaxPyramid::append(double value)
{
    values.push_back(value);
    if (values.size() % fanOut != 0)
        return;

    // A block of values is complete: summarise it, and carry completed
    // blocks up the levels.
    const std::size_t start = values.size() - fanOut;
    Range block = single(values[start], start);
    for (std::size_t i = start + 1; i < values.size(); ++i)
        widenByLaterValue(block, values[i], i);
    for (std::size_t level = 0;; ++level) {
        if (levels.size() == level)
            levels.emplace_back();
        std::vector<Range> &entries = levels[level];
        entries.push_back(block);
        if (entries.size() % fanOut != 0)
            break;
        block = entries[entries.size() - fanOut];
        for (std::size_t i = entries.size() - fanOut + 1; i < entries.size(); ++i)
            widen(block, entries[i]);
    }
}

void MinMaxPyramid::clear()
{
    values.clear();
    values.shrink_to_fit();
    levels.clear();
}

MinMaxPyramid::Range MinMaxPyramid::range(std::size_t first, std::size_t last) const
{
    Range r = single(values[first], first);
    walkPyramid(
        first, last, fanOut, levels.size(),
        [&](std::size_t i, bool fromLeft) {
            if (fromLeft)
                widenByLaterValue(r, values[i], i);
            else
                widenByValue(r, values[i], i);
        },
        [&](std::size_t level, std::size_t i) { widen(r, levels[level][i]); });
    return r;
}
