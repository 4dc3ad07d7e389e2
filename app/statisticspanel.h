#pragma once

// The figures panel: per function and unit the count, minimum, maximum, mean and sample
// standard deviation of the values, with overloads and error displays counted apart, for the
// whole recording and for the readings in the chart's view. A line per function and unit and
// what it covers ("DC (V)" for the recording, "in view" below it), a column per figure, two
// lines high (up to four, then it scrolls), so that it fits below the meter's display and
// leaves the table most of its room.

#include "chartfigures.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QTableWidget;
class RecordingStatistics;

namespace StatisticsTexts
{

// The figures of one function and unit over the recording or the view, as the panel shows
// them.
struct Line {
    QString heading;   // "DC (V)"; "in view" below it, "DC (V) in view" alone
    QStringList cells; // count, min, max, mean, sd, overloads, errors
    bool operator==(const Line &other) const
    {
        return heading == other.heading && cells == other.cells;
    }
};

// The names of the columns: "Count", "Min", "Max", "Mean", "SD", "OL", "Err".
QStringList figureNames();
// The extremes as the shortest decimal that reads back as the value; empty without a value.
QString extreme(double value, qint64 count);
// The mean to six significant digits (one more than the meter's display has) and the
// deviation to four (a spread needs no more to be read), or more where the value's whole
// part needs them (1000000.002 stays so); empty below `needed` values.
constexpr int meanDigits = 6;
constexpr int deviationDigits = 4;
QString rounded(double value, int digits, qint64 count, qint64 needed = 1);
// The lines: for each function and unit of the recording (in the order their first readings
// came), its recording's line, followed by its view's line ("in view") when the view holds
// readings of it; then the view's lines of functions and units the recording does not hold
// ("AC (V) in view").
QVector<Line> lines(const RecordingStatistics &recording,
                    const std::vector<ChartFigures::Group> &view);

} // namespace StatisticsTexts

class StatisticsPanel : public QFrame
{
    Q_OBJECT

public:
    explicit StatisticsPanel(QWidget *parent = nullptr);

    // Shows the figures; only what changed is set on the table.
    void showFigures(const RecordingStatistics &recording,
                     const std::vector<ChartFigures::Group> &view);
    QTableWidget *table() const { return m_table; }
    const QVector<StatisticsTexts::Line> &shown() const { return m_shown; }

    // The panel is as high as this many lines, and scrolls beyond.
    static constexpr int shownLines = 2;
    static constexpr int mostLines = 4;

private:
    void fitHeight(int lines);

    QTableWidget *m_table;
    QVector<StatisticsTexts::Line> m_shown;
};
