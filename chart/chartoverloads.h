#pragma once

// Where a series' overloads lie: the indexes of its readings that show an overload, above
// (+OL) or below (-OL) the range. An overload has no value to draw or scale with: the line
// breaks around it and a mark at the plot's edge shows it. Every question about a range of
// readings is a binary search, whatever the number of overloads in it.

#include <cstddef>
#include <vector>

class ChartOverloads
{
public:
    static constexpr std::size_t npos = std::size_t(-1);

    // Indexes come in rising order (a series appends its readings).
    void append(std::size_t index, bool below);
    void clear();

    bool isEmpty() const { return all.empty(); }
    std::size_t count() const { return all.size(); }
    bool contains(std::size_t index) const;
    // Whether the reading at index is an overload below the range (-OL).
    bool isBelow(std::size_t index) const;

    // The first overload at index or later; npos when none is.
    std::size_t firstAtOrAfter(std::size_t index) const;
    // The first reading at index or later that is no overload (index itself when it is
    // none): one past the run of overloads that starts at index.
    std::size_t firstOtherAtOrAfter(std::size_t index) const;
    // The last reading at index or before that is no overload; npos when every reading up to
    // index is one.
    std::size_t lastOtherAtOrBefore(std::size_t index) const;

    // Whether first .. last (both inclusive) hold an overload above, or below, the range.
    bool anyAbove(std::size_t first, std::size_t last) const;
    bool anyBelow(std::size_t first, std::size_t last) const;

private:
    // The overloads among the indexes first .. last of a rising list.
    static std::size_t countIn(const std::vector<std::size_t> &list, std::size_t first,
                               std::size_t last);

    std::vector<std::size_t> all;   // every overload, rising
    std::vector<std::size_t> below; // those below the range, rising
};
