/*
 * Turns the figures of the whole recording and of the chart's view into rows of text and puts them
 * on a read-only table. StatisticsTexts::lines builds the rows: each recording group is followed
 * by its matching view group, then any unmatched view groups. extreme and rounded format the
 * cells, giving empty text when too few values back a figure. StatisticsPanel::showFigures
 * compares the new rows with m_shown, the rows last set, and writes only the rows that differ.
 * When the row count changes, it also resizes the table and its height through fitHeight.
 */
#include "statisticspanel.h"

#include "csvwriter.h"
#include "recordingstatistics.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace
{

// "DC" with "V" gives "DC (V)"; an empty unit leaves the function name alone, without brackets.
QString heading(const QString &function, const QString &unit)
{
    return unit.isEmpty() ? function : QStringLiteral("%1 (%2)").arg(function, unit);
}

} // namespace

QStringList StatisticsTexts::figureNames()
{
    return {QObject::tr("Count"), QObject::tr("Min"), QObject::tr("Max"), QObject::tr("Mean"),
            QObject::tr("SD"),    QObject::tr("OL"),  QObject::tr("Err")};
}

QString StatisticsTexts::extreme(double value, qint64 count)
{
    return count > 0 ? QString::fromLatin1(CsvFields::number(value)) : QString();
}

QString StatisticsTexts::rounded(double value, int digits, qint64 count, qint64 needed)
{
    // Empty when fewer than `needed` values back the figure (the deviation passes 2) or when the
    // value is NaN or infinite.
    if (count < needed || !std::isfinite(value))
        return QString();
    // At least three digits past the whole part of a large value.
    const double magnitude = std::fabs(value);
    // whole counts the digits before the point: 1234.5 gives floor(3.09) + 1 = 4, so 7 significant
    // digits instead of 6; magnitudes below 1 give 0 and keep the given digits, and the whole
    // part's demand stops at 15.
    const int whole = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 0;
    digits = qBound(digits, whole + 3, 15);
    // Rounded to `digits` significant digits and read back as a double, so CsvFields::number
    // formats the rounded value rather than the full one.
    return QString::fromLatin1(
        CsvFields::number(QByteArray::number(value, 'g', digits).toDouble()));
}

QVector<StatisticsTexts::Line> StatisticsTexts::lines(const RecordingStatistics &recording,
                                                      const std::vector<ChartFigures::Group> &view)
{
    QVector<Line> result;
    const auto viewLine = [](const ChartFigures::Group &g, bool belowItsRecording) {
        const FiguresPyramid::Figures &f = g.figures;
        return Line{belowItsRecording ? QObject::tr("in view")
                                      : heading(g.function, g.unit) + QObject::tr(" in view"),
                    {QString::number(f.count), extreme(f.min, f.count), extreme(f.max, f.count),
                     rounded(f.mean(), meanDigits, f.count),
                     rounded(f.standardDeviation(), deviationDigits, f.count, 2),
                     QString::number(f.overloads), QString::number(f.errors)}};
    };
    // Marks view groups already placed below a recording line, so each view group is shown once,
    // under the first recording group with the same function and unit.
    std::vector<bool> taken(view.size(), false);
    for (const RecordingStatistics::Group &g : recording.groups()) {
        const ValueFigures &f = g.figures;
        result.append(Line{heading(g.function, g.unit),
                           {QString::number(f.count), extreme(f.min, f.count),
                            extreme(f.max, f.count), rounded(f.mean(), meanDigits, f.count),
                            rounded(f.standardDeviation(), deviationDigits, f.count, 2),
                            QString::number(g.overloads), QString::number(g.errors)}});
        for (std::size_t i = 0; i < view.size(); ++i) {
            if (!taken[i] && view[i].function == g.function && view[i].unit == g.unit) {
                taken[i] = true;
                result.append(viewLine(view[i], true));
            }
        }
    }
    // View groups whose function and unit the recording lacks come last, in the view's order,
    // headed "DC (V) in view".
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (!taken[i])
            result.append(viewLine(view[i], false));
    }
    return result;
}

StatisticsPanel::StatisticsPanel(QWidget *parent) : QFrame(parent), m_table(new QTableWidget)
{
    setObjectName(QStringLiteral("statisticsPanel"));
    const QStringList names = StatisticsTexts::figureNames();
    m_table->setColumnCount(names.size());
    m_table->setHorizontalHeaderLabels(names);
    const QStringList tips{tr("Readings with a value"),
                           tr("Smallest value"),
                           tr("Largest value"),
                           tr("Mean of the values"),
                           tr("Sample standard deviation (n - 1)"),
                           tr("Overloads, not in the figures"),
                           tr("Error displays, not in the figures")};
    // tips.value(c) yields an empty tip for any column beyond the seven tips.
    for (int c = 0; c < names.size(); ++c)
        m_table->horizontalHeaderItem(c)->setToolTip(tips.value(c));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Rows are fixed at the font's height plus 2 pixels; fitHeight reads this default section
    // size, so it has to be set before fitHeight runs below.
    const int lineHeight = m_table->fontMetrics().height() + 2;
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(lineHeight);
    m_table->verticalHeader()->setMinimumSectionSize(lineHeight);
    m_table->setToolTip(
        tr("The figures of the whole recording, and of the readings in the "
           "chart's view (\"in view\"): zoom the chart on a stretch to measure it"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    fitHeight(shownLines);
}

void StatisticsPanel::fitHeight(int lines)
{
    // One line still gets room for 2 rows and six lines get room for 4, the rest scrolling; the
    // scroll bar's height is always reserved.
    const int shown = qBound(shownLines, lines, mostLines);
    const int height = m_table->horizontalHeader()->sizeHint().height() +
                       shown * m_table->verticalHeader()->defaultSectionSize() +
                       m_table->horizontalScrollBar()->sizeHint().height() +
                       2 * m_table->frameWidth();
    m_table->setFixedHeight(height);
}

void StatisticsPanel::showFigures(const RecordingStatistics &recording,
                                  const std::vector<ChartFigures::Group> &view)
{
    const QVector<StatisticsTexts::Line> lines = StatisticsTexts::lines(recording, view);
    // Unchanged rows leave the table untouched, which is the common case while the view stands
    // still.
    if (lines == m_shown)
        return;
    // Only a changed count touches the row count; rows that stay keep their items, which are
    // reused below.
    if (lines.size() != m_shown.size()) {
        m_table->setRowCount(lines.size());
        fitHeight(lines.size());
    }
    for (int row = 0; row < lines.size(); ++row) {
        const StatisticsTexts::Line &line = lines.at(row);
        // A row equal to the one shown at the same index is skipped; rows past the old count are
        // always written.
        if (row < m_shown.size() && m_shown.at(row) == line)
            continue;
        QTableWidgetItem *head = m_table->verticalHeaderItem(row);
        if (!head) {
            head = new QTableWidgetItem;
            m_table->setVerticalHeaderItem(row, head);
        }
        head->setText(line.heading);
        for (int c = 0; c < line.cells.size(); ++c) {
            QTableWidgetItem *item = m_table->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, c, item);
            }
            item->setText(line.cells.at(c));
        }
    }
    // m_shown has to match what the table holds for the next call's comparisons.
    m_shown = lines;
}
