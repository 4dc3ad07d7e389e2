/*
 * Keeps each reading's value (NaN when it has none), the overload indexes, and a pyramid of block
 * figures filled as readings are appended. Each append ends in completeBlock, which sums up the
 * last block once a reading completes it and carries an entry upward whenever a level completes a
 * group of fanOut entries. range has walkPyramid hand it the readings at both ends and the whole
 * entries between, folding each into one Figures. It then counts overloads by binary search and
 * takes errors as what is left.
 */
#include "figurespyramid.h"

#include "pyramidwalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
}

// ---- Figures ----

void FiguresPyramid::Figures::merge(const Figures &other)
{
    overloads += other.overloads;
    errors += other.errors;
    ValueFigures::merge(other);
}

// ---- the pyramid ----

FiguresPyramid::Entry FiguresPyramid::entryOf(const Figures &figures)
{
    return {figures.mean(), figures.m2, figures.min, figures.max, quint32(figures.count)};
}

void FiguresPyramid::fold(Figures &figures, const Entry &entry)
{
    Figures part;
    part.count = entry.count;
    part.min = entry.min;
    part.max = entry.max;
    part.shift = entry.mean;
    part.m2 = entry.m2;
    figures.merge(part);
}

void FiguresPyramid::addReading(Figures &figures, std::size_t index) const
{
    const double v = values[index];
    // A NaN reading, overload or error, adds nothing here; range counts those apart.
    if (v == v)
        figures.add(v);
}

void FiguresPyramid::appendValue(double value)
{
    if (!std::isfinite(value)) {
        appendError();
        return;
    }
    values.push_back(value);
    completeBlock();
}

void FiguresPyramid::appendOverload()
{
    // The overload's own index, taken before its NaN is pushed, so the list stays rising.
    overloads.push_back(values.size());
    values.push_back(noValue);
    completeBlock();
}

void FiguresPyramid::appendError()
{
    values.push_back(noValue);
    completeBlock();
}

void FiguresPyramid::completeBlock()
{
    // Only the reading that completes a block, the 32nd or 64th, does any summing.
    if (values.size() % fanOut != 0)
        return;
    // Two passes over the block, relative to its first value: its mean, then the squared
    // deviations from it, less what the rounding of the mean left in their sum.
    const std::size_t start = values.size() - fanOut;
    Entry block;
    double origin = 0.0;
    double sum = 0.0;
    for (std::size_t i = start; i < values.size(); ++i) {
        const double v = values[i];
        if (v != v)
            continue;
        if (block.count == 0) {
            origin = block.min = block.max = v;
        } else {
            block.min = std::min(block.min, v);
            block.max = std::max(block.max, v);
        }
        ++block.count;
        // Relative to the block's first value, so a large offset such as 1e6 does not swamp
        // deviations of 1e-3.
        sum += v - origin;
    }
    if (block.count > 0) {
        const double offsetMean = sum / block.count;
        double squares = 0.0;
        double residue = 0.0;
        for (std::size_t i = start; i < values.size(); ++i) {
            const double v = values[i];
            if (v != v)
                continue;
            const double d = (v - origin) - offsetMean;
            squares += d * d;
            residue += d;
        }
        block.mean = origin + offsetMean;
        // residue is the sum of the deviations, off zero only by rounding; taking its square over
        // count corrects the squares, clamped at zero. A block without values keeps count 0 and
        // zero figures.
        block.m2 = std::max(0.0, squares - residue * residue / block.count);
    }

    // Carry completed blocks up the levels.
    for (std::size_t level = 0;; ++level) {
        if (levels.size() == level)
            levels.emplace_back();
        std::vector<Entry> &entries = levels[level];
        entries.push_back(block);
        // The carry stops unless this level's size just became a multiple of fanOut; the 1024th
        // reading completes the 32nd level-0 entry and pushes one entry to level 1.
        if (entries.size() % fanOut != 0)
            break;
        Figures up;
        for (std::size_t i = entries.size() - fanOut; i < entries.size(); ++i)
            fold(up, entries[i]);
        block = entryOf(up);
    }
}

void FiguresPyramid::clear()
{
    values.clear();
    values.shrink_to_fit();
    overloads.clear();
    overloads.shrink_to_fit();
    levels.clear();
}

FiguresPyramid::Figures FiguresPyramid::range(std::size_t first, std::size_t last) const
{
    Figures r;
    walkPyramid(
        first, last, fanOut, levels.size(), [&](std::size_t i, bool) { addReading(r, i); },
        [&](std::size_t level, std::size_t i) { fold(r, levels[level][i]); });
    const auto from = std::lower_bound(overloads.begin(), overloads.end(), first);
    r.overloads = std::upper_bound(from, overloads.end(), last) - from;
    // Each reading in first..last is a value, an overload or an error, so errors is what remains.
    r.errors = qint64(last - first + 1) - r.count - r.overloads;
    return r;
}
