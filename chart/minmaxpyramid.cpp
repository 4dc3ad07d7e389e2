#include "minmaxpyramid.h"

#include <limits>

namespace
{
// NaN loses against every number, so a stray NaN reading never becomes an extreme.
inline void widen(MinMaxPyramid::Range &r, double lo, double hi)
{
    if (lo < r.min || r.min != r.min)
        r.min = lo;
    if (hi > r.max || r.max != r.max)
        r.max = hi;
}
} // namespace

void MinMaxPyramid::append(double value)
{
    values.push_back(value);
    if (values.size() % fanOut != 0)
        return;

    // A block of values is complete: summarise it, and carry completed
    // blocks up the levels.
    Range block{value, value};
    for (std::size_t i = values.size() - fanOut; i < values.size(); ++i)
        widen(block, values[i], values[i]);
    for (std::size_t level = 0;; ++level) {
        if (levels.size() == level)
            levels.emplace_back();
        std::vector<Range> &entries = levels[level];
        entries.push_back(block);
        if (entries.size() % fanOut != 0)
            break;
        block = entries.back();
        for (std::size_t i = entries.size() - fanOut; i < entries.size(); ++i)
            widen(block, entries[i].min, entries[i].max);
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
    Range r{values[first], values[first]};
    std::size_t a = first;
    std::size_t b = last + 1; // half-open [a, b) on the current level

    // Level 0: loose values up to the block boundaries.
    while (a < b && a % fanOut != 0)
        widen(r, values[a], values[a]), ++a;
    while (a < b && b % fanOut != 0)
        --b, widen(r, values[b], values[b]);
    a /= fanOut;
    b /= fanOut;

    for (std::size_t level = 0; a < b; ++level) {
        const std::vector<Range> &entries = levels[level];
        while (a < b && (a % fanOut != 0 || level + 1 == levels.size()))
            widen(r, entries[a].min, entries[a].max), ++a;
        while (a < b && b % fanOut != 0)
            --b, widen(r, entries[b].min, entries[b].max);
        a /= fanOut;
        b /= fanOut;
    }
    return r;
}

std::size_t MinMaxPyramid::memoryBytes() const
{
    std::size_t bytes = values.capacity() * sizeof(double);
    for (const std::vector<Range> &entries : levels)
        bytes += entries.capacity() * sizeof(Range);
    return bytes;
}
