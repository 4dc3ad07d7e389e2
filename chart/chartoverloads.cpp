#include "chartoverloads.h"

#include <algorithm>

void ChartOverloads::append(std::size_t index, bool isBelowRange)
{
    if (!all.empty() && index <= all.back())
        return; // not rising: the list would no longer answer by a search
    all.push_back(index);
    if (isBelowRange)
        below.push_back(index);
}

void ChartOverloads::clear()
{
    all.clear();
    all.shrink_to_fit();
    below.clear();
    below.shrink_to_fit();
}

bool ChartOverloads::contains(std::size_t index) const
{
    return std::binary_search(all.begin(), all.end(), index);
}

bool ChartOverloads::isBelow(std::size_t index) const
{
    return std::binary_search(below.begin(), below.end(), index);
}

std::size_t ChartOverloads::firstAtOrAfter(std::size_t index) const
{
    const auto it = std::lower_bound(all.begin(), all.end(), index);
    return it == all.end() ? npos : *it;
}

std::size_t ChartOverloads::firstOtherAtOrAfter(std::size_t index) const
{
    const auto it = std::lower_bound(all.begin(), all.end(), index);
    if (it == all.end() || *it != index)
        return index;
    // The list rises by at least one per entry, so all[j] - j never falls, and a run of
    // consecutive indexes is where it stays the same: the run's end is found by a search.
    const std::size_t j = std::size_t(it - all.begin());
    const std::size_t key = *it - j;
    std::size_t lo = j;
    std::size_t hi = all.size();
    while (lo + 1 < hi) { // all[lo] - lo == key; the last such entry lies in lo .. hi - 1
        const std::size_t mid = lo + (hi - lo) / 2;
        if (all[mid] - mid == key)
            lo = mid;
        else
            hi = mid;
    }
    return all[lo] + 1;
}

std::size_t ChartOverloads::lastOtherAtOrBefore(std::size_t index) const
{
    const auto it = std::lower_bound(all.begin(), all.end(), index);
    if (it == all.end() || *it != index)
        return index;
    // The mirror image: the first entry of the run that ends at index.
    const std::size_t j = std::size_t(it - all.begin());
    const std::size_t key = *it - j;
    std::size_t lo = 0; // the first entry with all[e] - e == key lies in lo .. j
    std::size_t hi = j;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (all[mid] - mid == key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return all[lo] == 0 ? npos : all[lo] - 1;
}

std::size_t ChartOverloads::countIn(const std::vector<std::size_t> &list, std::size_t first,
                                    std::size_t last)
{
    if (first > last)
        return 0;
    const auto from = std::lower_bound(list.begin(), list.end(), first);
    const auto to = std::upper_bound(from, list.end(), last);
    return std::size_t(to - from);
}

bool ChartOverloads::anyAbove(std::size_t first, std::size_t last) const
{
    return countIn(all, first, last) > countIn(below, first, last);
}

bool ChartOverloads::anyBelow(std::size_t first, std::size_t last) const
{
    return countIn(below, first, last) > 0;
}
