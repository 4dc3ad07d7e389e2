#pragma once

// How a range of values is folded over a pyramid of summaries (MinMaxPyramid,
// FiguresPyramid): the loose values up to the first block boundaries, then, level by level,
// the summaries of whole blocks, largest last. Each value or summary of the range is visited
// once; the parts on the left come in rising order, those on the right in falling order.

#include <cstddef>

// Visits first .. last (both inclusive) of a pyramid with `levels` levels of `fanOut`
// entries each: value(index, fromLeft) for a loose value, entry(level, index) for a summary.
template <class Value, class Entry>
void walkPyramid(std::size_t first, std::size_t last, std::size_t fanOut, std::size_t levels,
                 Value value, Entry entry)
{
    std::size_t a = first;
    std::size_t b = last + 1; // half-open [a, b) on the current level

    // Level 0: loose values up to the block boundaries.
    for (; a < b && a % fanOut != 0; ++a)
        value(a, true);
    for (; a < b && b % fanOut != 0; --b)
        value(b - 1, false);
    a /= fanOut;
    b /= fanOut;

    for (std::size_t level = 0; a < b; ++level) {
        const bool top = level + 1 == levels;
        for (; a < b && (a % fanOut != 0 || top); ++a)
            entry(level, a);
        for (; a < b && b % fanOut != 0; --b)
            entry(level, b - 1);
        a /= fanOut;
        b /= fanOut;
    }
}
