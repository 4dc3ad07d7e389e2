#pragma once

// The texts of the time axis' labels: as finely as the readings under the grid lines need to
// be told apart, and never wider than they need to be. No widget needed.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ChartTimeLabels
{

// How finely a label tells times apart.
enum class Resolution {
    Minutes,      // "2024-03-01 10:15", views of more than a day only
    Seconds,      // "10:15:42"
    Tenths,       // "10:15:42.5"
    Milliseconds, // "10:15:42.517"
};

// The resolutions to try, coarsest first: with the date (a view of more than a day) from
// minutes, without it from seconds.
QVector<Resolution> resolutions(bool withDate);

// The label of time; the date in front when withDate is set. A finer part is cut, not
// rounded, as the clock's own seconds are.
QString text(const QDateTime &time, Resolution resolution, bool withDate);

// A text as wide as the widest label of the resolution, for the spacing of the grid lines.
QString widest(Resolution resolution, bool withDate);

// Whether no label of texts equals the one before it.
bool neighboursDiffer(const QStringList &texts);

// Leaves empty every label that equals the last label not left empty before it.
void blankRepeats(QStringList &texts);

} // namespace ChartTimeLabels
