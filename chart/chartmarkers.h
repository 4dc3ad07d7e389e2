#pragma once

// Where the markers of the view go on the chart: a thin vertical line on each marked reading
// and its label (the note, or what happened) beside it, in a few rows below the read-out's
// line. Labels never overlap: a label takes the first row where the labels before it leave it
// room; where none does, the label in the way is cut short (with an ellipsis) to end before
// it, and a label left too short to read shows nothing (the read-out near its line shows the
// whole note). Markers on one pixel column share a line and a label. Plain layout
// arithmetic, no widget: the chart hands it the columns and draws what it gives.

#include "marker.h"

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QVector>

namespace ChartMarkers
{

// The colour of a marker's line and label: the user's green, the link's orange, the
// recording's grey, an alarm's purple.
QColor colorOf(Marker::Kind kind);

// Markers on one pixel column.
struct Column {
    int x = 0;           // widget pixels
    QVector<qint64> ids; // in the order they were left
    QString text;        // the labels of its markers, "; " between them
    QColor color;        // of its first marker of the user, or its first one
};

// The columns of markers (sorted by index), placed by xOf(index) (widget pixels).
template <class XOf> QVector<Column> columns(const QVector<Marker> &markers, XOf xOf);

struct Label {
    int column = 0; // index into the columns laid out
    QRect rect;     // the label's box, widget pixels
    QString text;   // as drawn: cut short with an ellipsis where needed
};

// Blank pixels around a label's text, and between two labels of a row.
constexpr int padding = 2;
constexpr int gap = 4;
// The widest a label grows, in pixels.
constexpr int widestLabel = 240;

// How many rows of labels a plot of `plotHeight` pixels has room for with text `lineHeight`
// high: at most 3, and only while they take at most half of it below the read-out's line.
int rowsFor(int plotHeight, int lineHeight);

// Lays the labels of `columns` (sorted by x) out over `plot`, in `rows` rows from one text
// line below its top. Columns without text, or whose label is left too short, get none.
QVector<Label> layout(const QVector<Column> &columns, const QRect &plot, const QFontMetrics &fm,
                      int rows);

} // namespace ChartMarkers

template <class XOf>
QVector<ChartMarkers::Column> ChartMarkers::columns(const QVector<Marker> &markers, XOf xOf)
{
    QVector<Column> result;
    bool usersColor = false;
    for (const Marker &m : markers) {
        const int x = xOf(m.index);
        if (result.isEmpty() || result.last().x != x) {
            result.append(Column{x, {}, QString(), colorOf(m.kind)});
            usersColor = m.isUsers();
        } else if (m.isUsers() && !usersColor) {
            result.last().color = colorOf(m.kind);
            usersColor = true;
        }
        Column &column = result.last();
        column.ids.append(m.id);
        const QString label = m.label();
        if (!label.isEmpty()) {
            if (!column.text.isEmpty())
                column.text += QLatin1String("; ");
            column.text += label;
        }
    }
    return result;
}
