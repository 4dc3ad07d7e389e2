#include "minmaxpyramid.h"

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
    std::size_t a = first;
    std::size_t b = last + 1; // half-open [a, b) on the current level

    // Level 0: loose values up to the block boundaries.
    for (; a < b && a % fanOut != 0; ++a)
        widenByLaterValue(r, values[a], a);
    for (; a < b && b % fanOut != 0; --b)
        widenByValue(r, values[b - 1], b - 1);
    a /= fanOut;
    b /= fanOut;

    for (std::size_t level = 0; a < b; ++level) {
        const std::vector<Range> &entries = levels[level];
        const bool top = level + 1 == levels.size();
        for (; a < b && (a % fanOut != 0 || top); ++a)
            widen(r, entries[a]);
        for (; a < b && b % fanOut != 0; --b)
            widen(r, entries[b - 1]);
        a /= fanOut;
        b /= fanOut;
    }
    return r;
}
