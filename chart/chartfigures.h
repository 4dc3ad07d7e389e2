#pragma once

// The figures of a series' readings per function and unit, over any range of readings: for
// the readings in the chart's view. Each function and unit keeps its own FiguresPyramid of its
// readings and where their runs lie in the series, so a range costs a search and a pyramid
// range per function and unit, whatever the series' length.

#include "figurespyramid.h"

#include <QString>

#include <cstddef>
#include <vector>

class ChartFigures
{
public:
    struct Group {
        QString function;
        QString unit;
        FiguresPyramid::Figures figures;
    };

    // What a reading shows.
    enum class Shows : quint8 {
        Value,    // a number (finite)
        Overload, // an overload: no number
        Error,    // an error display, or a value that is no number or infinite
    };

    void append(const QString &function, const QString &unit, Shows shows, double value);
    void clear();
    std::size_t size() const { return count; }

    // The figures of the readings first .. last of the series, both inclusive, per function
    // and unit, in the order in which their first readings came; a function and unit
    // without a reading in the range is left out. Empty for an empty range or one past the
    // series.
    std::vector<Group> range(std::size_t first, std::size_t last) const;

private:
    struct Run {
        std::size_t start;    // the series index of its first reading
        std::size_t position; // the group's readings before it
    };
    struct Series {
        QString function;
        QString unit;
        FiguresPyramid pyramid;
        std::vector<Run> runs; // rising
    };
    // The group's readings in the series before index `at`.
    static std::size_t before(const Series &group, std::size_t at);

    std::vector<Series> groups;
    int last = -1; // the group of the last reading, the likely one of the next
    std::size_t count = 0;
};
