/*
 * Groups a series' readings by function and unit. Each group keeps a FiguresPyramid of only its
 * own readings, plus runs that map series indexes to positions in that pyramid. append picks the
 * reading's group and opens a run whenever the series switches groups, then feeds the pyramid.
 * range turns a span of series indexes into a pyramid span per group through before().
 */
#include "chartfigures.h"

#include <algorithm>

void ChartFigures::append(const QString &function, const QString &unit, Shows shows, double value)
{
    int g = last;
    // The previous reading's group is tried first; only a switch of function or unit costs a
    // linear search of the groups.
    if (g < 0 || groups[std::size_t(g)].function != function ||
        groups[std::size_t(g)].unit != unit) {
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const Series &s) {
            return s.function == function && s.unit == unit;
        });
        if (found == groups.end()) {
            groups.push_back(Series{function, unit, FiguresPyramid(), {}});
            g = int(groups.size() - 1);
        } else {
            g = int(found - groups.begin());
        }
    }
    Series &group = groups[std::size_t(g)];
    // A reading that does not follow the group's last one starts a run.
    if (g != last || group.runs.empty())
        group.runs.push_back({count, group.pyramid.size()});
    last = g;
    switch (shows) {
    case Shows::Value:
        group.pyramid.appendValue(value);
        break;
    case Shows::Overload:
        group.pyramid.appendOverload();
        break;
    case Shows::Error:
        group.pyramid.appendError();
        break;
    }
    ++count;
}

void ChartFigures::clear()
{
    groups.clear();
    groups.shrink_to_fit();
    last = -1;
    count = 0;
}

// Example: runs {0,0} and {5,3} with pyramid size 6 (series readings 0–2 and 5–7). For at 7, the
// last run applies and the result is min(6, 3 + 2) = 5. For at 4, the first run applies and the
// result is min(3, 0 + 4) = 3.
std::size_t ChartFigures::before(const Series &group, std::size_t at)
{
    // The last run that starts before `at`: its readings up to `at`, and those of the runs
    // before it.
    const auto next =
        std::upper_bound(group.runs.begin(), group.runs.end(), at,
                         [](std::size_t i, const Run &run) { return i <= run.start; });
    if (next == group.runs.begin())
        return 0;
    const Run &run = *(next - 1);
    const std::size_t end =
        next == group.runs.end() ? group.pyramid.size() : next->position; // the run's end
    return std::min(end, run.position + (at - run.start));
}

std::vector<ChartFigures::Group> ChartFigures::range(std::size_t first, std::size_t last) const
{
    std::vector<Group> result;
    // Clamping keeps a last index past the series from counting readings that do not exist.
    if (first > last || first >= count)
        return result;
    last = std::min(last, count - 1);
    for (const Series &group : groups) {
        const std::size_t from = before(group, first);
        // before takes an exclusive bound, so last + 1 makes last inclusive, and to - 1 turns the
        // result back into an inclusive pyramid index.
        const std::size_t to = before(group, last + 1);
        if (to > from)
            result.push_back({group.function, group.unit, group.pyramid.range(from, to - 1)});
    }
    return result;
}
